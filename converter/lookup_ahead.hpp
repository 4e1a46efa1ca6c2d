// The lookups of a conversion run, on a thread of their own.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "batch_lookup.hpp"

namespace varnel::convert {

/// Runs one BatchLookup at a time on its own thread, so that the next batch is looked up while
/// the current one is inserted and committed on another connection. The lookup's connection is
/// used by that thread only while a lookup is under way.
class LookupAhead {
public:
    /// Called on the lookup thread with each successful answer, before wait() returns it.
    using Found = std::function<void(const LookupResult&)>;

    explicit LookupAhead(BatchLookup& lookup);
    LookupAhead(const LookupAhead&) = delete;
    LookupAhead& operator=(const LookupAhead&) = delete;
    /// Waits for a lookup under way, then ends the thread.
    ~LookupAhead();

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
    bool singleNamesOnly() const;

private:
    void work();

    BatchLookup& lookup_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::span<const std::string> names_;
    std::vector<std::string> inFlight_;
    Found found_;
    bool pending_ = false;  // started and not answered
    bool stopping_ = false;
    bool singleNamesOnly_ = false;
    std::optional<LookupResult> answer_;
    std::exception_ptr failure_;
    std::thread thread_;  // last, so that it starts after everything it uses
};

}  // namespace varnel::convert
