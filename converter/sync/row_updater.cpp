#include "row_updater.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <vector>

#include "run/batch_writer.hpp"

namespace varnel::convert {
namespace {

constexpr std::size_t kRowsPerStatement = 128;
// Room in a packet for what is not a value: the statement text, headers and parameter types.
constexpr std::size_t kPacketReserve = 16 << 10;
constexpr std::size_t kRowOverhead = 64;  // a row's SELECT, placeholders, id

std::string updateStatement() {
    std::string text = "UPDATE furniture_template SET ";
    bool first = true;
    for (std::size_t i = 0; i < FurniRow::kFieldCount; ++i) {
        if (i == FurniRow::buyid) continue;
        if (!first) text += ", ";
        first = false;
        text += std::string(kFurniColumns[i]) + " = ?";
    }
    return text + " WHERE id = ? AND buyid = ?";
}

// Many rows in one statement: the values as a derived table joined to the rows by id and buyid.
// Plain SQL of MySQL 5.1 and MariaDB 5.5 (a multiple-table UPDATE over a derived table).
// The buyid values take the column's own character set and collation, so that `t.buyid = v.buyid`
// means what `buyid = ?` means.
std::string joinedUpdateStatement(std::size_t rowCount, const TargetTable& table) {
    std::string select = "SELECT ";
    std::string set;
    bool first = true;
    for (std::size_t i = 0; i < FurniRow::kFieldCount; ++i) {
        if (i == FurniRow::buyid) continue;
        const std::string column(kFurniColumns[i]);
        select += (first ? "? AS " : ", ? AS ") + column;
        set += (first ? "t." : ", t.") + column + " = v." + column;
        first = false;
    }
    select += ", ? AS id, CONVERT(? USING " + table.buyidCharset + ") COLLATE " +
              table.buyidCollation + " AS buyid";
    std::string rows = select;
    std::string more = " UNION ALL SELECT ?";
    for (std::size_t i = 1; i < FurniRow::kFieldCount; ++i) more += ", ?";
    more += ", CONVERT(? USING " + table.buyidCharset + ") COLLATE " + table.buyidCollation;
    for (std::size_t i = 1; i < rowCount; ++i) rows += more;
    return "UPDATE furniture_template t JOIN (" + rows +
           ") v ON t.id = v.id AND t.buyid = v.buyid SET " + set;
}

// The statement's values: the ten columns, then the row's id and its buyid.
std::vector<std::string> valuesOf(const RowUpdate& update) {
    std::vector<std::string> values;
    values.reserve(FurniRow::kFieldCount + 1);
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

RowUpdater::RowUpdater(settings::MySqlConnection& connection, const TargetTable& table)
    : connection_(connection),
      table_(table),
      transactional_(table.transactional && connection.setAutoCommit(false).succeeded),
      // Half the limit keeps a statement well below it whatever the driver adds.
      statementBytes_(table.maxPacket / 2 > kPacketReserve ? table.maxPacket / 2 - kPacketReserve
                                                           : 0),
      // Names can only be joined when the server can say which of them are equal.
      singleRowsOnly_(table.buyidCollation.empty()) {}

RowUpdater::Ending RowUpdater::runTransaction(std::span<const RowUpdate> rows,
                                              std::int64_t& matched,
                                              settings::StatementOutcome& failure) {
    matched = 0;
    std::vector<std::string> values;
    while (!rows.empty()) {
        const std::size_t chunk = statementRows(rows);
        values.clear();
        for (const RowUpdate& update : rows.first(chunk)) {
            std::vector<std::string> row = valuesOf(update);
            values.insert(values.end(), std::make_move_iterator(row.begin()),
                          std::make_move_iterator(row.end()));
        }
        const settings::StatementOutcome outcome = connection_.runSQL(
            chunk == 1 ? updateStatement() : joinedUpdateStatement(chunk, table_), values);
        if (!outcome.succeeded && outcome.notUnderstood && chunk > 1) {
            singleRowsOnly_ = true;  // an older server: one row a statement from now on
            continue;
        }
        if (!outcome.succeeded) {
            failure = outcome;
            return outcome.connectionLost || outcome.transactionConflict ? Ending::failed
                                                                         : Ending::refused;
        }
        matched += outcome.rowCount;
        rows = rows.subspan(chunk);
    }
    const settings::StatementOutcome committed = connection_.endTransaction(true);
    if (committed.succeeded) return Ending::committed;
    failure = committed;
    return Ending::failed;
}

// The rows from the first on that the next statement takes: as many as fit its size, at most
// kRowsPerStatement, at least one; a power of two, so that few statement texts are prepared.
std::size_t RowUpdater::statementRows(std::span<const RowUpdate> rows) const {
    if (singleRowsOnly_) return 1;
    std::size_t count = 0, bytes = 0;
    while (count < rows.size() && count < kRowsPerStatement) {
        std::size_t rowBytes = kRowOverhead;
        for (const std::string& value : rows[count].row.values) rowBytes += 2 * value.size() + 9;
        if (count > 0 && bytes + rowBytes > statementBytes_) break;
        bytes += rowBytes;
        ++count;
    }
    return std::bit_floor(count);
}

UpdateOutcome RowUpdater::update(std::span<const RowUpdate> rows) {
    UpdateOutcome outcome;
    if (rows.empty()) return outcome;
    if (!transactional_) {
        sendEachAlone(rows, outcome, [&](const RowUpdate& row) { updateSingle(row, outcome); });
        return outcome;
    }
    std::int64_t matched = 0;
    settings::StatementOutcome failure;
    Ending ending = runTransaction(rows, matched, failure);
    if (ending == Ending::failed && failure.transactionConflict) {
        connection_.endTransaction(false);
        ending = runTransaction(rows, matched, failure);  // once more
        // Refused again: row by row, where a conflict costs one row's retry at most.
        if (ending == Ending::failed && failure.transactionConflict) ending = Ending::refused;
    }
    switch (ending) {
        case Ending::committed: {
            outcome.updated = matched;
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
    const auto update = [&](const RowUpdate& row) { updateSingle(row, outcome); };
    if (!sendEachCommitted(connection_, rows, outcome, update)) transactional_ = false;
}

void RowUpdater::updateSingle(const RowUpdate& update, UpdateOutcome& outcome) {
    static const std::string statement = updateStatement();
    const std::vector<std::string> values = valuesOf(update);
    settings::StatementOutcome updated = connection_.runSQL(statement, values);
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
