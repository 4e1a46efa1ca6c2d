#include "lookup_ahead.hpp"

#include <utility>

namespace varnel::convert {

void LookupAhead::start(std::span<const std::string> names, std::vector<std::string> inFlight,
                        Found found) {
    answer_.reset();
    thread_.start([this, names, inFlight = std::move(inFlight), found = std::move(found)] {
        try {
            answer_ = lookup_->lookUp(names, inFlight);
        } catch (...) {
            singleNamesOnly_ = lookup_->singleNamesOnly();
            throw;
        }
        singleNamesOnly_ = lookup_->singleNamesOnly();
        if (answer_->outcome.succeeded && found) found(*answer_);
    });
}

void LookupAhead::lookUpWith(BatchLookup& lookup) {
    lookup_ = &lookup;
    singleNamesOnly_ = lookup.singleNamesOnly();
}

LookupResult LookupAhead::wait() {
    thread_.wait();
    LookupResult answer = std::move(*answer_);
    answer_.reset();
    return answer;
}

LookupResult LookupAhead::lookUpNow(std::span<const std::string> names, Found found) {
    start(names, {}, std::move(found));
    return wait();
}

}  // namespace varnel::convert
