/*
 * Writes changed items back to furniture_template in batches and reports the rows updated, the
 * rows failed and an error text. On a transactional table a batch runs as one transaction; a
 * conflict gets one rerun, and a refusal or a second conflict sends the batch row by row in
 * autocommit. Without transactions it goes row by row from the start. Both ways share one
 * statement and one list of values. After a lost connection the remaining rows are counted as
 * failed without being sent. Between batches autocommit stays off for as long as transactional_ is
 * true.
 */
#include "row_updater.hpp"

#include <vector>

#include "batch_writer.hpp"

namespace varnel::convert {
namespace {

// Sets each column except buyid, which identifies the item and is only compared.
std::string updateStatement() {
    std::string text = "UPDATE furniture_template SET ";
    bool first = true;
    for (std::size_t i = 0; i < FurniRow::kFieldCount; ++i) {
        if (i == FurniRow::buyid) continue;
        if (!first) text += ", ";
        first = false;
        text += std::string(kFurniColumns[i]) + " = ?";
    }
    // The id alone could hit a row that has been given another item since the lookup; with buyid
    // added, such a row is not matched.
    return text + " WHERE id = ? AND buyid = ?";
}

// The statement's values: the ten columns, then the row's id and its buyid.
std::vector<std::string> valuesOf(const RowUpdate& update) {
    std::vector<std::string> values;
    // All fields but buyid, then id and buyid: kFieldCount - 1 + 2.
    values.reserve(FurniRow::kFieldCount + 1);
    // Values are bound by position, so this loop must skip and order the fields exactly as
    // updateStatement does.
    for (std::size_t i = 0; i < FurniRow::kFieldCount; ++i) {
        if (i != FurniRow::buyid) values.push_back(update.row.values[i]);
    }
    values.push_back(update.id);
    values.push_back(update.row.values[FurniRow::buyid]);
    return values;
}

std::string goneMessage(const RowUpdate& update) {
    return "the row " + update.id + " no longer holds the item \"" +
           update.row.values[FurniRow::buyid] + "\": it was removed or renamed since the lookup";
}

}  // namespace

// Autocommit is switched off only for a transactional table. If that fails, the updater works row
// by row.
RowUpdater::RowUpdater(settings::MySqlConnection& connection, const TargetTable& table)
    : connection_(connection),
      transactional_(table.transactional && connection.setAutoCommit(false).succeeded) {}

// Leaves the transaction open unless it returns committed; the caller has to roll back. refused
// means that a statement was rejected while the connection still works, so single rows are worth
// trying.
RowUpdater::Ending RowUpdater::runTransaction(std::span<const RowUpdate> rows,
                                              std::int64_t& matched,
                                              settings::StatementOutcome& failure) {
    static const std::string statement = updateStatement();
    // Starts afresh, or a rerun would count the first attempt's rows twice.
    matched = 0;
    for (const RowUpdate& update : rows) {
        const settings::StatementOutcome outcome = connection_.runSQL(statement, valuesOf(update));
        if (!outcome.succeeded) {
            failure = outcome;
            return outcome.connectionLost || outcome.transactionConflict ? Ending::failed
                                                                         : Ending::refused;
        }
        matched += outcome.rowCount;
    }
    const settings::StatementOutcome committed = connection_.endTransaction(true);
    if (committed.succeeded) return Ending::committed;
    failure = committed;
    return Ending::failed;
}

UpdateOutcome RowUpdater::update(std::span<const RowUpdate> rows) {
    UpdateOutcome outcome;
    if (rows.empty()) return outcome;
    if (!transactional_) {
        for (const RowUpdate& update : rows) {
            if (outcome.connectionLost) {
                countFailed(outcome, 1, outcome.firstError);
            } else {
                updateSingle(update, outcome);
            }
        }
        return outcome;
    }
    std::int64_t matched = 0;
    settings::StatementOutcome failure;
    Ending ending = runTransaction(rows, matched, failure);
    if (ending == Ending::failed && failure.transactionConflict) {
        // The rerun starts from the first row, so whatever the first attempt left open has to go.
        connection_.endTransaction(false);
        ending = runTransaction(rows, matched, failure);  // once more
        // Refused again: row by row, where a conflict costs one row's retry at most.
        if (ending == Ending::failed && failure.transactionConflict) ending = Ending::refused;
    }
    switch (ending) {
        case Ending::committed: {
            outcome.updated = matched;
            // With 50 rows sent and 48 matched, 2 are gone. This relies on rowCount counting a
            // found row even when its values did not change.
            const auto gone = static_cast<std::int64_t>(rows.size()) - matched;
            if (gone > 0) {
                // Which ones is not known from the count: the first message names none.
                countFailed(outcome, gone,
                            std::to_string(gone) +
                                " rows no longer held their item: removed or renamed since the "
                                "lookup");
            }
            break;
        }
        case Ending::refused:
            // Must come before updateEachCommitted: switching autocommit on commits an open
            // transaction, and with it the part of the batch already done.
            connection_.endTransaction(false);
            updateEachCommitted(rows, outcome);
            break;
        case Ending::failed:
            connection_.endTransaction(false);
            countFailed(outcome, static_cast<std::int64_t>(rows.size()), failure.errorMessage);
            outcome.connectionLost = failure.connectionLost;
            break;
    }
    return outcome;
}

// One statement per row, each committed on its own, so that a refusal costs that row alone.
void RowUpdater::updateEachCommitted(std::span<const RowUpdate> rows, UpdateOutcome& outcome) {
    const settings::StatementOutcome on = connection_.setAutoCommit(true);
    if (!on.succeeded) {
        countFailed(outcome, static_cast<std::int64_t>(rows.size()), on.errorMessage);
        outcome.connectionLost = on.connectionLost;
        return;
    }
    for (const RowUpdate& update : rows) {
        if (outcome.connectionLost) {
            countFailed(outcome, 1, outcome.firstError);
        } else {
            updateSingle(update, outcome);
        }
    }
    // Restores the mode that the next batch's transaction needs.
    if (!outcome.connectionLost && !connection_.setAutoCommit(false).succeeded) {
        transactional_ = false;  // later batches run in autocommit: slower, nothing lost
    }
}

// Commits nothing itself, so both callers must have autocommit on.
void RowUpdater::updateSingle(const RowUpdate& update, UpdateOutcome& outcome) {
    static const std::string statement = updateStatement();
    const std::vector<std::string> values = valuesOf(update);
    settings::StatementOutcome updated = connection_.runSQL(statement, values);
    // A second conflict is counted as this row's failure.
    if (!updated.succeeded && updated.transactionConflict) {
        updated = connection_.runSQL(statement, values);  // once more
    }
    if (!updated.succeeded) {
        countFailed(outcome, 1, updated.errorMessage);
        outcome.connectionLost = updated.connectionLost;
    } else if (updated.rowCount == 0) {
        countFailed(outcome, 1, goneMessage(update));
    } else {
        outcome.updated += updated.rowCount;
    }
}

}  // namespace varnel::convert
