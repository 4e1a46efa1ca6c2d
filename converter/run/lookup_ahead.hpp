// The lookups of a conversion run, on a thread of their own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "batch_lookup.hpp"
#include "items/task_ahead.hpp"

namespace varnel::convert {

/// Runs one BatchLookup at a time on its own thread, so that the next batch is looked up while
/// the current one is inserted and committed on another connection. The lookup's connection is
/// used by that thread only while a lookup is under way.
class LookupAhead {
public:
    /// Called on the lookup thread with each successful answer, before wait() returns it.
    using Found = std::function<void(const LookupResult&)>;

    explicit LookupAhead(BatchLookup& lookup) : lookup_(&lookup) {}

    /// From now on looks up with `lookup` (a lookup on another connection); nothing may be
    /// under way.
    void lookUpWith(BatchLookup& lookup);

    /// Starts looking up `names` (kept alive by the caller until wait() returns) against the
    /// table and `inFlight`; nothing may be under way.
    void start(std::span<const std::string> names, std::vector<std::string> inFlight,
               Found found = {});

    /// The answer of the lookup started last; rethrows what it threw.
    LookupResult wait();

    /// Starts and waits for a lookup without in-flight names.
    LookupResult lookUpNow(std::span<const std::string> names, Found found = {});

    /// True once a lookup that ended found the server refusing the batch form (see
    /// BatchLookup::singleNamesOnly()); may be called while a lookup is under way.
    bool singleNamesOnly() const { return singleNamesOnly_; }

    using Clock = std::chrono::steady_clock;
    /// Where the lookups' time went so far; read when no lookup is under way.
    struct Times {
        Clock::duration lookingUp{};  // lookups on the lookup thread, failed ones too
        Clock::duration waiting{};    // wait() waited for an answer
        std::int64_t lookups = 0;     // lookups started
    };
    const Times& times() const { return times_; }

private:
    BatchLookup* lookup_;                 // never null
    std::optional<LookupResult> answer_;  // the task's, until wait() has returned
    // lookingUp is written by the task, the rest by the caller; wait() orders the two.
    Times times_;
    std::atomic<bool> singleNamesOnly_ = false;
    TaskAhead thread_;  // last, so that its thread ends before what the task uses goes
};

}  // namespace varnel::convert
