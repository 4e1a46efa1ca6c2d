#include "batch_writer.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <span>

namespace varnel::convert {
namespace {

// Rows per multi-row statement, and the size at which a transaction takes no further rows: a
// batch's rows in memory stay bounded. Over a slow link a statement's round trip costs more than
// its rows: statements then take more rows, so that the writer waits on fewer round trips.
constexpr std::size_t kRowsPerStatement = 128;
constexpr std::size_t kRowsPerStatementOverASlowLink = 512;
constexpr std::chrono::steady_clock::duration kSlowRoundTrip = std::chrono::microseconds(500);
constexpr std::size_t kTransactionBytes = 4 << 20;
// Room in a packet for what is not a value: the statement text, headers and parameter types.
constexpr std::size_t kPacketReserve = 16 << 10;

constexpr std::string_view kSingleLookup =
    "SELECT EXISTS(SELECT 1 FROM furniture_template WHERE buyid = ?)";
constexpr int kDuplicateKey = 1062;

// countFailed, noting `item` when its failure is the first.
void countFailedAt(WriteOutcome& outcome, std::int64_t count, const std::string& message,
                   std::size_t item) {
    if (outcome.failed == 0 && count > 0) outcome.firstErrorItem = item;
    countFailed(outcome, count, message);
}

std::string insertStatement(std::size_t rowCount) {
    std::string columns, placeholders = "(";
    for (const std::string_view column : kFurniColumns) {
        if (!columns.empty()) {
            columns += ", ";
            placeholders += ", ";
        }
        columns += column;
        placeholders += '?';
    }
    placeholders += ')';
    std::string text = "INSERT INTO furniture_template (" + columns + ") VALUES " + placeholders;
    for (std::size_t i = 1; i < rowCount; ++i) text += ", " + placeholders;
    return text;
}

// At least the bytes a row's values take in a statement, whether the driver sends them as
// binary parameters (a length before each) or quotes and escapes them into the text.
std::size_t wireBytesOf(const FurniRow& row) {
    std::size_t bytes = 0;
    for (const std::string& value : row.values) {
        bytes += value.size() + 9;
        bytes += static_cast<std::size_t>(std::count_if(value.begin(), value.end(), [](char c) {
            return c == '\0' || c == '\n' || c == '\r' || c == '\\' || c == '\'' || c == '"' ||
                   c == '\x1a';
        }));
    }
    return bytes;
}

std::string tooLargeMessage(std::size_t rowBytes, std::size_t maxPacket) {
    return "Got a packet bigger than 'max_allowed_packet' bytes: the item's insert takes about " +
           std::to_string(rowBytes) + " bytes and the server accepts " + std::to_string(maxPacket) +
           " (not sent)";
}

}  // namespace

// The rows one transaction may still take: up to a count of items and a size. Items that could
// not be read are passed over (their reader counted them); a row too large for any statement is
// counted failed here and never sent.
class BatchWriter::Feed {
public:
    Feed(const RowSource& nextRow, std::size_t takenBefore, std::size_t items,
         std::size_t largestRow, std::size_t maxPacket, WriteOutcome& outcome)
        : nextRow_(nextRow),
          takenBefore_(takenBefore),
          left_(items),
          largestRow_(largestRow),
          maxPacket_(maxPacket),
          outcome_(outcome) {}

    /// Appends the next row to `rows` unless the transaction is full or no item is left.
    bool takeInto(std::vector<PendingRow>& rows) {
        while (left_ > 0 && bytes_ < kTransactionBytes) {
            --left_;
            const std::size_t item = takenBefore_ + consumed_++;
            std::optional<FurniRow> row = nextRow_();
            if (!row) continue;
            const std::size_t bytes = wireBytesOf(*row);
            if (bytes > largestRow_) {
                countFailedAt(outcome_, 1, tooLargeMessage(bytes, maxPacket_), item);
                continue;
            }
            bytes_ += bytes;
            rows.push_back(PendingRow{std::move(*row), bytes, item});
            return true;
        }
        return false;
    }
    /// Items taken from the source so far, rows or not.
    std::size_t consumed() const { return consumed_; }

private:
    const RowSource& nextRow_;
    std::size_t takenBefore_;
    std::size_t left_;
    std::size_t largestRow_;
    std::size_t maxPacket_;
    WriteOutcome& outcome_;
    std::size_t bytes_ = 0;
    std::size_t consumed_ = 0;
};

// How one run of a transaction ended.
struct BatchWriter::Attempt {
    enum Ending { committed, refused, failed } ending = committed;
    settings::StatementOutcome failure;  // why, when failed
    bool atCommit = false;               // failed at the COMMIT itself
};

BatchWriter::BatchWriter(settings::MySqlConnection& connection, const TargetTable& table)
    : connection_(connection),
      transactional_(table.transactional && connection.setAutoCommit(false).succeeded),
      strict_(table.strictMode),
      rowsPerStatement_(table.roundTrip >= kSlowRoundTrip ? kRowsPerStatementOverASlowLink
                                                          : kRowsPerStatement),
      // Half the limit keeps a statement well below it whatever the driver adds.
      statementBytes_(table.maxPacket / 2 > kPacketReserve ? table.maxPacket / 2 - kPacketReserve
                                                           : 0),
      largestRow_(table.maxPacket > kPacketReserve ? table.maxPacket - kPacketReserve : 0),
      maxPacket_(table.maxPacket) {}

// The rows from `from` on that the next statement takes: as many as fit its size, at most
// rowsPerStatement_, at least one; a power of two, so that few statement texts are prepared.
std::size_t BatchWriter::statementRows(const std::vector<PendingRow>& rows,
                                       std::size_t from) const {
    std::size_t count = 0, bytes = 0;
    while (from + count < rows.size() && count < rowsPerStatement_ &&
           (count == 0 || bytes + rows[from + count].wireBytes <= statementBytes_)) {
        bytes += rows[from + count].wireBytes;
        ++count;
    }
    return std::bit_floor(count);
}

// Whether the statement just run left warnings. The driver does not report them as such: a
// multi-row insert under a lax SQL mode stores an adjusted value (an empty text for a NULL, say)
// where a single-row insert would be refused, and says so only in the warning count. A strict
// mode refuses such a statement on a transactional table, so there the count is not read.
bool BatchWriter::leftWarnings() {
    const settings::QueryOutcome count = addTimeOf(
        times_.inserting, [&] { return connection_.queryRows("SELECT @@warning_count", {}); });
    return !count.statement.succeeded || count.rows.size() != 1 || count.rows[0][0] != "0";
}

BatchWriter::Attempt BatchWriter::runTransaction(std::vector<PendingRow>& rows, Feed& feed) {
    Attempt attempt;
    std::vector<std::string_view> values;
    for (std::size_t sent = 0;;) {
        // Rows are taken until a statement's worth waits, or the feed has no more.
        std::size_t unsentBytes = 0;
        for (std::size_t i = sent; i < rows.size(); ++i) unsentBytes += rows[i].wireBytes;
        while (rows.size() - sent < rowsPerStatement_ && unsentBytes < statementBytes_ &&
               feed.takeInto(rows)) {
            unsentBytes += rows.back().wireBytes;
        }
        if (sent == rows.size()) break;
        const std::size_t chunk = statementRows(rows, sent);
        values.clear();
        for (std::size_t i = sent; i < sent + chunk; ++i)
            values.insert(values.end(), rows[i].row.values.begin(), rows[i].row.values.end());
        const settings::StatementOutcome outcome = insert(insertStatement(chunk), values);
        if (outcome.succeeded && !outcome.warned && (chunk == 1 || strict_ || !leftWarnings())) {
            sent += chunk;
            continue;
        }
        attempt.failure = outcome;
        attempt.ending = outcome.connectionLost || outcome.transactionConflict ? Attempt::failed
                                                                               : Attempt::refused;
        return attempt;
    }
    const settings::StatementOutcome committed = endTransaction(true);
    if (!committed.succeeded) {
        attempt.failure = committed;
        attempt.ending = Attempt::failed;
        attempt.atCommit = true;
    }
    return attempt;
}

WriteOutcome BatchWriter::write(std::size_t count, const RowSource& nextRow) {
    WriteOutcome outcome;
    std::size_t done = 0;
    std::vector<PendingRow> rows;
    while (done < count && !outcome.connectionLost) {
        rows.clear();
        Feed feed(nextRow, done, transactional_ ? count - done : 1, largestRow_, maxPacket_,
                  outcome);
        Attempt attempt;
        // A COMMIT that failed leaves its rows' fate open: a cluster node that leaves the primary
        // component while it commits reports a failure for a transaction that its peers commit.
        bool maybeCommitted = false;
        if (transactional_) {
            attempt = runTransaction(rows, feed);
            if (attempt.ending == Attempt::failed && attempt.failure.transactionConflict) {
                maybeCommitted = attempt.atCommit;
                endTransaction(false);
                attempt = runTransaction(rows, feed);  // once more, from the first row
                // Refused again: row by row, where a conflict costs one row's retry at most.
                if (attempt.ending == Attempt::failed && attempt.failure.transactionConflict)
                    attempt.ending = Attempt::refused;
            }
        } else {
            feed.takeInto(rows);
            attempt.ending = Attempt::refused;  // that is, one statement per row
        }
        done += feed.consumed();
        maybeCommitted = maybeCommitted || attempt.atCommit;
        const std::int64_t failedBefore = outcome.failed;
        const std::int64_t uncertainBefore = outcome.uncertain;
        switch (attempt.ending) {
            case Attempt::committed:
                outcome.added += static_cast<std::int64_t>(rows.size());
                break;
            case Attempt::refused:
                if (transactional_) endTransaction(false);
                insertEachCommitted(rows, outcome);
                break;
            case Attempt::failed:
                endTransaction(false);
                if (!rows.empty())
                    countFailedAt(outcome, static_cast<std::int64_t>(rows.size()),
                                  attempt.failure.errorMessage, rows.front().item);
                outcome.connectionLost = attempt.failure.connectionLost;
                break;
        }
        if (maybeCommitted) outcome.uncertain = uncertainBefore + outcome.failed - failedBefore;
    }
    // Every later statement would fail the same way: the rest is not added.
    for (; done < count; ++done) {
        if (nextRow()) countFailed(outcome, 1, outcome.firstError);
    }
    return outcome;
}

// One statement per row, each committed on its own as a lone insert is, so that whatever the
// server rolls back on a refusal (a statement, or on some errors its whole transaction) is that
// row alone.
void BatchWriter::insertEachCommitted(const std::vector<PendingRow>& rows, WriteOutcome& outcome) {
    const auto insert = [&](const PendingRow& pending) { insertSingle(pending, outcome); };
    // Where autocommit cannot be turned on, all the rows fail with that message.
    if (outcome.failed == 0 && !rows.empty()) outcome.firstErrorItem = rows.front().item;
    if (!transactional_) {
        sendEachAlone(rows, outcome, insert);
    } else if (!sendEachCommitted(connection_, rows, outcome, insert)) {
        transactional_ = false;
    }
}

void BatchWriter::insertSingle(const PendingRow& pending, WriteOutcome& outcome) {
    static const std::string single = insertStatement(1);
    const FurniRow& row = pending.row;
    const std::vector<std::string_view> values(row.values.begin(), row.values.end());
    settings::StatementOutcome inserted = insert(single, values);
    // A conflict may be reported by a cluster node that leaves the primary component while its
    // peers commit the row: if the row then fails, its fate stays open.
    const bool conflicted = !inserted.succeeded && inserted.transactionConflict;
    if (conflicted) {
        inserted = insert(single, values);  // once more
    }
    if (inserted.succeeded) {
        ++outcome.added;
        return;
    }
    if (inserted.nativeCode == kDuplicateKey) {
        // Another run may have added the same item since the lookup: then it is present, which
        // is what this run wants.
        const std::string& buyid = row.values[FurniRow::buyid];
        const settings::QueryOutcome present = addTimeOf(times_.inserting, [&] {
            return connection_.queryRows(kSingleLookup, std::span<const std::string>(&buyid, 1));
        });
        if (present.statement.succeeded && present.rows.size() == 1 && present.rows[0][0] == "1") {
            ++outcome.skipped;
            return;
        }
    }
    countFailedAt(outcome, 1, inserted.errorMessage, pending.item);
    outcome.connectionLost = inserted.connectionLost;
    // An insert in autocommit commits itself: it may have reached the server before the
    // connection went.
    if (inserted.connectionLost || inserted.transactionConflict || conflicted) ++outcome.uncertain;
}

settings::StatementOutcome BatchWriter::insert(std::string_view statement,
                                               std::span<const std::string_view> values) {
    ++times_.insertStatements;
    return addTimeOf(times_.inserting,
                     [&] { return connection_.runSQLWithViews(statement, values); });
}

settings::StatementOutcome BatchWriter::endTransaction(bool commit) {
    if (commit) ++times_.commits;
    return addTimeOf(times_.committing, [&] { return connection_.endTransaction(commit); });
}

}  // namespace varnel::convert
