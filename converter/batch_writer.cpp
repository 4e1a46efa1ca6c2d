#include "batch_writer.hpp"

#include <bit>
#include <optional>
#include <span>

namespace varnel::convert {
namespace {

// Rows per multi-row statement, and the size at which a transaction takes no further rows: a
// statement stays well below the server's packet limit and a batch's rows in memory stay bounded.
constexpr std::size_t kRowsPerStatement = 128;
constexpr std::size_t kTransactionBytes = 4 << 20;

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

std::size_t bytesOf(const FurniRow& row) {
    std::size_t bytes = 0;
    for (const std::string& value : row.values) bytes += value.size();
    return bytes;
}

}  // namespace

// The rows one transaction may still take: up to a count and a size.
class BatchWriter::Feed {
public:
    Feed(const std::function<FurniRow()>& nextRow, std::size_t count)
        : nextRow_(nextRow), left_(count) {}

    /// Appends the next row to `rows` unless the transaction is full; false when it is.
    bool takeInto(std::vector<FurniRow>& rows) {
        if (left_ == 0 || bytes_ >= kTransactionBytes) return false;
        rows.push_back(nextRow_());
        bytes_ += bytesOf(rows.back());
        --left_;
        return true;
    }
    void takeAllInto(std::vector<FurniRow>& rows) {
        while (takeInto(rows)) {
        }
    }

private:
    const std::function<FurniRow()>& nextRow_;
    std::size_t left_;
    std::size_t bytes_ = 0;
};

// One run of a transaction: either committed (with the rows the server refused) or failed as
// a whole.
struct BatchWriter::Attempt {
    std::optional<settings::StatementOutcome> failure;  // why nothing of it was committed
    std::vector<std::string> refusals;                  // messages of the rows refused singly
};

BatchWriter::BatchWriter(settings::MySqlConnection& connection, bool transactional)
    : connection_(connection),
      transactional_(transactional && connection.setAutoCommit(false).succeeded) {}

BatchWriter::Attempt BatchWriter::runTransaction(std::vector<FurniRow>& rows, Feed& feed) {
    Attempt attempt;
    std::size_t sent = 0;
    bool oneByOne = false;
    std::vector<std::string> values;
    for (bool more = true; !oneByOne && (more || sent < rows.size());) {
        more = feed.takeInto(rows);
        const std::size_t unsent = rows.size() - sent;
        if (unsent == 0 || (more && unsent < kRowsPerStatement)) continue;
        const std::size_t chunk = more ? kRowsPerStatement : std::bit_floor(unsent);
        values.clear();
        for (std::size_t i = sent; i < sent + chunk; ++i)
            values.insert(values.end(), rows[i].values.begin(), rows[i].values.end());
        const settings::StatementOutcome outcome =
            connection_.runSQL(insertStatement(chunk), values);
        if (outcome.succeeded && !outcome.warned) {
            sent += chunk;
            continue;
        }
        if (outcome.connectionLost || outcome.transactionConflict) {
            attempt.failure = outcome;
            return attempt;
        }
        // Some row is refused, or a value may have been changed where a single-row insert
        // would refuse it: the transaction starts over with one statement per row.
        const settings::StatementOutcome rolledBack = connection_.endTransaction(false);
        if (!rolledBack.succeeded) {
            attempt.failure = rolledBack;
            return attempt;
        }
        feed.takeAllInto(rows);
        oneByOne = true;
    }
    if (oneByOne) {
        const std::string single = insertStatement(1);
        for (const FurniRow& row : rows) {
            const settings::StatementOutcome outcome = connection_.runSQL(single, row.values);
            if (outcome.connectionLost || outcome.transactionConflict) {
                attempt.failure = outcome;
                return attempt;
            }
            if (!outcome.succeeded) attempt.refusals.push_back(outcome.errorMessage);
        }
    }
    const settings::StatementOutcome committed = connection_.endTransaction(true);
    if (!committed.succeeded) attempt.failure = committed;
    return attempt;
}

WriteOutcome BatchWriter::write(std::size_t count, const std::function<FurniRow()>& nextRow) {
    WriteOutcome outcome;
    if (!transactional_) {
        insertOneByOne(count, nextRow, outcome);
        return outcome;
    }
    std::size_t done = 0;
    std::vector<FurniRow> rows;
    while (done < count && !outcome.connectionLost) {
        rows.clear();
        Feed feed(nextRow, count - done);
        Attempt attempt = runTransaction(rows, feed);
        if (attempt.failure && attempt.failure->transactionConflict) {
            connection_.endTransaction(false);
            attempt = runTransaction(rows, feed);  // once more, from the first row
        }
        if (attempt.failure) {
            connection_.endTransaction(false);
            countFailed(outcome, static_cast<std::int64_t>(rows.size()),
                        attempt.failure->errorMessage);
            outcome.connectionLost = attempt.failure->connectionLost;
        } else {
            for (const std::string& message : attempt.refusals) countFailed(outcome, 1, message);
            outcome.added += static_cast<std::int64_t>(rows.size() - attempt.refusals.size());
        }
        done += rows.size();
    }
    // Every later statement would fail the same way: the rest is not added.
    for (; done < count; ++done) {
        nextRow();
        countFailed(outcome, 1, outcome.firstError);
    }
    return outcome;
}

void BatchWriter::insertOneByOne(std::size_t count, const std::function<FurniRow()>& nextRow,
                                 WriteOutcome& outcome) {
    const std::string single = insertStatement(1);
    for (std::size_t i = 0; i < count; ++i) {
        const FurniRow row = nextRow();
        if (outcome.connectionLost) {
            countFailed(outcome, 1, outcome.firstError);
            continue;
        }
        const settings::StatementOutcome inserted = connection_.runSQL(single, row.values);
        if (inserted.succeeded) {
            ++outcome.added;
        } else {
            countFailed(outcome, 1, inserted.errorMessage);
            outcome.connectionLost = inserted.connectionLost;
        }
    }
}

}  // namespace varnel::convert
