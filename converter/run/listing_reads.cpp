#include "listing_reads.hpp"

#include <algorithm>
#include <exception>

namespace varnel::convert {

ListingReads::ListingReads(ItemReadAhead& reader, const std::vector<ItemFolder>& items,
                           std::size_t ahead)
    : reader_(reader), items_(items), ahead_(ahead) {
    requestUpTo(ahead_);
}

void ListingReads::passOverTo(std::size_t index) {
    requestUpTo(index + 1 + ahead_);
    for (; taken_ < index; ++taken_) {
        try {
            reader_.take();
        } catch (const std::exception&) {
            // Not wanted: a folder that cannot be read fails nothing.
        }
    }
}

void ListingReads::requestUpTo(std::size_t end) {
    for (end = std::min(end, items_.size()); requested_ < end; ++requested_)
        reader_.request(items_[requested_].onDisk);
}

}  // namespace varnel::convert
