// Taking a new item's row from the read-ahead, as the conversion run and the sync both do.
#pragma once

#include <exception>
#include <optional>

#include "batch_writer.hpp"
#include "conversion_run.hpp"
#include "items/furni_item.hpp"
#include "items/item_read_ahead.hpp"

namespace varnel::convert {

/// Takes item `item`'s row from `reader`, or counts its failure in `summary` (a RunSummary or a
/// SyncSummary) and gives nothing: a folder that cannot be read, or that holds none of the item
/// files and so is no item (listed in itemsWithoutFiles), fails alone; any other failure is the
/// run's error as well.
template <typename Summary>
std::optional<FurniRow> takeRowOf(ItemReadAhead& reader, const ItemFolder& item, Summary& summary) {
    try {
        FurniRow row = reader.take();
        row.values[FurniRow::buyid] = item.buyid;
        if (!row.noItemFile) return row;
        summary.itemsWithoutFiles.push_back(item.buyid);
        countFailed(summary, 1, noItemFileMessage(item.buyid));
    } catch (const ItemReadError& error) {
        countFailed(summary, 1, error.what());
    } catch (const std::exception& error) {
        countFailed(summary, 1, error.what());
        if (summary.runError.empty()) summary.runError = error.what();
    }
    return std::nullopt;
}

}  // namespace varnel::convert
