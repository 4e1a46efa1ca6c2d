/*
 * Passes lookups one at a time to a worker thread and brings back the answer or the exception.
 * start() stores the request and sets pending_, work() takes it and runs it without holding the
 * lock, and wait() blocks until a result is stored. One mutex guards the shared fields, and one
 * condition variable wakes both sides.
 */
#include "lookup_ahead.hpp"

#include <utility>

namespace varnel::convert {

LookupAhead::LookupAhead(BatchLookup& lookup) : lookup_(lookup), thread_([this] { work(); }) {}

LookupAhead::~LookupAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void LookupAhead::start(std::span<const std::string> names, std::vector<std::string> inFlight,
                        Found found) {
    {
        const std::lock_guard lock(mutex_);
        names_ = names;
        inFlight_ = std::move(inFlight);
        found_ = std::move(found);
        answer_.reset();
        failure_ = nullptr;
        pending_ = true;
    }
    changed_.notify_all();
}

LookupResult LookupAhead::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return answer_.has_value() || failure_; });
    // The result is emptied as it is taken, so a second wait() without a new start() would block
    // for good.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    LookupResult answer = std::move(*answer_);
    answer_.reset();
    return answer;
}

bool LookupAhead::singleNamesOnly() const {
    const std::lock_guard lock(mutex_);
    return singleNamesOnly_;
}

LookupResult LookupAhead::lookUpNow(std::span<const std::string> names, Found found) {
    start(names, {}, std::move(found));
    return wait();
}

void LookupAhead::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        // A request still pending at shutdown is run first; the thread ends on the next pass.
        if (!pending_) return;
        const std::span<const std::string> names = names_;
        const std::vector<std::string> inFlight = std::move(inFlight_);
        const Found found = std::move(found_);
        lock.unlock();
        // Nothing thrown here leaves the thread: wait() rethrows it on the caller's.
        std::optional<LookupResult> answer;
        std::exception_ptr failure;
        try {
            answer = lookup_.lookUp(names, inFlight);
            // If found throws, its exception replaces the answer.
            if (answer->outcome.succeeded && found) found(*answer);
        } catch (...) {
            failure = std::current_exception();
        }
        // Read before locking, while no other lookup can run; callers see only the copy.
        const bool singleNamesOnly = lookup_.singleNamesOnly();
        lock.lock();
        singleNamesOnly_ = singleNamesOnly;
        pending_ = false;
        if (failure) {
            failure_ = failure;
        } else {
            answer_ = std::move(answer);
        }
        changed_.notify_all();
    }
}

}  // namespace varnel::convert
