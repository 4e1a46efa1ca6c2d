#include "listing_reads.hpp"

#include <algorithm>
#include <exception>
#include <span>

namespace varnel::convert {

ListingReads::ListingReads(ItemReadAhead& reader, const std::vector<ItemFolder>& items,
                           std::size_t ahead)
    : reader_(reader), items_(items), ahead_(ahead) {
    requestUpTo(ahead_);
}

void ListingReads::passOverTo(std::size_t index) {
    // Topped up an eighth of `ahead_` at a time: one wake-up of the readers for many folders.
    if (requested_ < index + 1 + ahead_ - ahead_ / 8) requestUpTo(index + 1 + ahead_);
    for (; taken_ < index; ++taken_) {
        try {
            reader_.take();
        } catch (const std::exception&) {
            // Not wanted: a folder that cannot be read fails nothing.
        }
    }
}

void ListingReads::requestUpTo(std::size_t end) {
    end = std::min(end, items_.size());
    if (requested_ >= end) return;
    reader_.request(std::span(items_).subspan(requested_, end - requested_));
    requested_ = end;
}

}  // namespace varnel::convert
