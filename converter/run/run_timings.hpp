// Where a conversion run's time goes and how often it goes to the server, measured inside it.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>

#include "settings/mod_mysql.hpp"

namespace varnel::convert {

using RunClock = std::chrono::steady_clock;

/// Runs `call` and adds the time it took to `total`; gives what `call` gave.
template <typename Call>
auto addTimeOf(RunClock::duration& total, Call&& call) {
    const RunClock::time_point start = RunClock::now();
    auto result = std::forward<Call>(call)();
    total += RunClock::now() - start;
    return result;
}

/// One run's time and its calls to the server. `starting`, the waits, `inserting` and
/// `committing` are parts of the run's own thread's wall time that never overlap; `reading` and
/// `lookingUp` are work done on other threads (summed over them), beside the run's own. Every
/// figure is elapsed time: a thread's waits for a core or for the server count in its part.
struct RunTimings {
    using Duration = RunClock::duration;
    Duration wall{};               // from the call to the summary's return
    Duration starting{};           // folders listed, connections opened, the table described
    Duration waitingForLookups{};  // the run's thread waited for a batch's lookup
    Duration waitingForRows{};     // the writer waited for an item not read yet
    Duration inserting{};          // insert statements, with their warning checks and retries
    Duration committing{};         // the batches' commits, and rollbacks
    Duration reading{};            // items read, summed over the reader threads
    Duration lookingUp{};          // lookups, on the thread that made them
    std::int64_t batches = 0;      // batches dealt with
    std::int64_t itemsRead = 0;
    std::int64_t lookups = 0;           // batch lookups (a fallback's second try counts again)
    std::int64_t insertStatements = 0;  // multi-row and single-row inserts sent
    std::int64_t commits = 0;           // the batches' commits sent
    /// Every call to the server on the run's connections, the lookups' own one included.
    settings::ServerCalls serverCalls;

    /// The rest of the wall time: planning, counting, progress, and what no part above measures.
    Duration other() const noexcept {
        return wall - starting - waitingForLookups - waitingForRows - inserting - committing;
    }
};

}  // namespace varnel::convert
