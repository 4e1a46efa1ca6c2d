// The insert of a batch of new items into furniture_template.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch_planner.hpp"
#include "items/furni_item.hpp"
#include "run_timings.hpp"
#include "settings/mod_mysql.hpp"

namespace varnel::convert {

/// What became of the rows given to one write().
struct WriteOutcome {
    std::int64_t added = 0;    // committed
    std::int64_t skipped = 0;  // refused as a duplicate, and the table now holds their buyid
    std::int64_t failed = 0;   // refused, or lost with their transaction
    /// Of `failed`: rows whose commit failed with no answer or with one that leaves their fate
    /// open, so that the server may have committed them after all (a frozen server does so once
    /// it runs again; a cluster node's peers do when it leaves the primary component mid-commit).
    std::int64_t uncertain = 0;
    std::string firstError;  // the driver's message of the first failure
    /// The item whose failure firstError tells, counted from 0 in the order write() took them:
    /// a row refused by a statement fails after later rows were taken.
    std::size_t firstErrorItem = 0;
    bool connectionLost = false;
};

/// Adds `count` failures to `counts` (a WriteOutcome or a RunSummary), keeping the first message.
template <typename Counts>
void countFailed(Counts& counts, std::int64_t count, const std::string& message) {
    if (count <= 0) return;
    if (counts.failed == 0) counts.firstError = message;
    counts.failed += count;
}

/// Sends each of `rows` with `single` (one statement for one row); once the connection is lost,
/// the rest count failed in `outcome` without being sent.
template <typename Rows, typename Outcome, typename Single>
void sendEachAlone(const Rows& rows, Outcome& outcome, Single single) {
    for (const auto& row : rows) {
        if (outcome.connectionLost) {
            countFailed(outcome, 1, outcome.firstError);
        } else {
            single(row);
        }
    }
}

/// sendEachAlone in autocommit, so that each row is committed on its own and a refusal costs
/// that row alone, then autocommit off again. False when it could not be turned off: later
/// batches then run in autocommit, which is slower and loses nothing.
template <typename Rows, typename Outcome, typename Single>
bool sendEachCommitted(settings::MySqlConnection& connection, const Rows& rows, Outcome& outcome,
                       Single single) {
    const settings::StatementOutcome on = connection.setAutoCommit(true);
    if (!on.succeeded) {
        countFailed(outcome, static_cast<std::int64_t>(std::size(rows)), on.errorMessage);
        outcome.connectionLost = on.connectionLost;
        return true;
    }
    sendEachAlone(rows, outcome, single);
    return outcome.connectionLost || connection.setAutoCommit(false).succeeded;
}

/// The next new item's row; nothing when the item could not be read (its reader counted it).
using RowSource = std::function<std::optional<FurniRow>()>;

/// Inserts rows exactly as one single-row insert per row would, committed on its own. On a
/// transactional table the rows go many to a statement, in one transaction per batch; when a
/// statement is refused or leaves a warning, the transaction is rolled back and its rows go again
/// one statement each, in autocommit, so that only the refused rows fail, no value is stored
/// changed, and every row counted added is committed. A transaction refused by a deadlock or a
/// certification conflict runs once more from its first row, then row by row; a single row so
/// refused runs once more, then counts as failed. An insert refused as a duplicate of a row that
/// the table now holds under the same buyid (another run's) counts as skipped. Statements stay well
/// below the server's packet limit; a row whose insert alone would exceed it fails without being
/// sent.
class BatchWriter {
public:
    /// Turns autocommit off for a transactional table; falls back to single rows if it cannot.
    BatchWriter(settings::MySqlConnection& connection, const TargetTable& table);

    /// Inserts the rows of `count` items, taken in order from `nextRow` (called `count` times).
    WriteOutcome write(std::size_t count, const RowSource& nextRow);

    /// Where the writes' time went so far.
    struct Times {
        RunClock::duration inserting{};   // insert statements, warning checks, duplicates' lookups
        RunClock::duration committing{};  // commits and rollbacks
        std::int64_t insertStatements = 0;
        std::int64_t commits = 0;
    };
    const Times& times() const noexcept { return times_; }

private:
    struct PendingRow {
        FurniRow row;
        std::size_t wireBytes;
        std::size_t item;  // in the order write() took the items, from 0
    };
    class Feed;
    struct Attempt;
    Attempt runTransaction(std::vector<PendingRow>& rows, Feed& feed);
    std::size_t statementRows(const std::vector<PendingRow>& rows, std::size_t from) const;
    bool leftWarnings();
    void insertEachCommitted(const std::vector<PendingRow>& rows, WriteOutcome& outcome);
    void insertSingle(const PendingRow& pending, WriteOutcome& outcome);
    settings::StatementOutcome insert(std::string_view statement,
                                      std::span<const std::string_view> values);
    settings::StatementOutcome endTransaction(bool commit);

    settings::MySqlConnection& connection_;
    bool transactional_;
    bool strict_;                   // the SQL mode refuses what a lax one would store changed
    std::size_t rowsPerStatement_;  // the most rows a multi-row statement takes
    std::size_t statementBytes_;    // the most a multi-row statement's values may take
    std::size_t largestRow_;        // the most one row's values may take in a single insert
    std::size_t maxPacket_;         // the server's max_allowed_packet
    Times times_;
};

}  // namespace varnel::convert
