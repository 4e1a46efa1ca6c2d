/*
 * Each lookup is one task on thread_: start() launches it, the task fills answer_ and its timing,
 * and wait() blocks until it ends and moves the answer out, so a start() needs its wait() before
 * the next.
 */
#include "lookup_ahead.hpp"

#include <utility>

namespace varnel::convert {

void LookupAhead::start(std::span<const std::string> names, std::vector<std::string> inFlight,
                        Found found) {
    // Still filled if the last `found` threw, as wait() then rethrows before emptying it.
    answer_.reset();
    ++times_.lookups;
    thread_.start([this, names, inFlight = std::move(inFlight), found = std::move(found)] {
        const Clock::time_point begun = Clock::now();
        try {
            answer_ = lookup_->lookUp(names, inFlight);
        } catch (...) {
            times_.lookingUp += Clock::now() - begun;
            singleNamesOnly_ = lookup_->singleNamesOnly();
            throw;
        }
        times_.lookingUp += Clock::now() - begun;
        singleNamesOnly_ = lookup_->singleNamesOnly();
        // An unsuccessful outcome skips `found` but still reaches the caller through wait().
        if (answer_->outcome.succeeded && found) found(*answer_);
    });
}

void LookupAhead::lookUpWith(BatchLookup& lookup) {
    lookup_ = &lookup;
    singleNamesOnly_ = lookup.singleNamesOnly();
}

LookupResult LookupAhead::wait() {
    const Clock::time_point begun = Clock::now();
    try {
        thread_.wait();
    } catch (...) {
        times_.waiting += Clock::now() - begun;
        throw;
    }
    times_.waiting += Clock::now() - begun;
    // Holds a value here: a task that set none threw, and that was rethrown above.
    LookupResult answer = std::move(*answer_);
    answer_.reset();
    return answer;
}

LookupResult LookupAhead::lookUpNow(std::span<const std::string> names, Found found) {
    start(names, {}, std::move(found));
    return wait();
}

}  // namespace varnel::convert
