// Reading every folder of the listing, in its order, whether or not its row turns out to be
// wanted: the readers never wait on the server to learn which folders to read.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "items/item_folders.hpp"
#include "items/item_read_ahead.hpp"
#include "row_taking.hpp"

namespace varnel::convert {

/// Requests the folders of `items` from `reader` in listing order, up to `ahead` beyond the last
/// row taken (as many as the reader's window lets it read), so that the queue stays bounded
/// however long the listing. Both must outlive it.
class ListingReads {
public:
    ListingReads(ItemReadAhead& reader, const std::vector<ItemFolder>& items, std::size_t ahead);

    /// Folder `index`'s row as takeRowOf gives it, counted in `summary`. The rows of the
    /// folders before it that were not taken are passed over, and what their reading threw
    /// counts for nothing. Indices must grow from call to call.
    template <typename Summary>
    std::optional<FurniRow> rowOf(std::size_t index, Summary& summary) {
        passOverTo(index);
        ++taken_;
        return takeRowOf(reader_, items_[index], summary);
    }

private:
    // Takes and drops the rows of the folders before `index` not taken yet, and keeps the
    // folders requested to at least seven eighths of `ahead_` beyond `index`.
    void passOverTo(std::size_t index);
    void requestUpTo(std::size_t end);

    ItemReadAhead& reader_;
    const std::vector<ItemFolder>& items_;
    std::size_t ahead_;
    std::size_t requested_ = 0;  // folders requested, from the first on
    std::size_t taken_ = 0;      // rows taken, passed over ones too
};

}  // namespace varnel::convert
