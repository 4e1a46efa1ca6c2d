// Changed items written over their rows of furniture_template in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "items/furni_item.hpp"
#include "run/batch_planner.hpp"
#include "settings/mod_mysql.hpp"

namespace varnel::convert {

/// One row to write over: the row's id, and the item's values now (its buyid as matched).
struct RowUpdate {
    std::string id;
    FurniRow row;
};

/// What became of the rows given to one update().
struct UpdateOutcome {
    std::int64_t updated = 0;  // rows the server matched and committed with the new values
    std::int64_t failed = 0;   // refused, lost with their transaction, or gone since the lookup
    std::string firstError;    // the driver's message (or ours) of the first failure
    bool connectionLost = false;
};

/// Writes the ten converter columns other than buyid of rows found by id and buyid, never `id`
/// or a column the converter does not write. On a transactional table the rows of one update()
/// are one transaction, many rows a statement; when a statement is refused the transaction is
/// rolled back and its rows go again one each, in autocommit, so that only the refused rows fail. A
/// transaction refused by a deadlock or a certification conflict runs once more, then row by row; a
/// single row so refused runs once more, then counts as failed. A row that no longer holds its
/// buyid (removed or renamed since the lookup) is left alone and counts as failed.
class RowUpdater {
public:
    /// Turns autocommit off for a transactional table; works row by row if it cannot.
    RowUpdater(settings::MySqlConnection& connection, const TargetTable& table);

    /// Writes `rows`, counting each updated or failed exactly once.
    UpdateOutcome update(std::span<const RowUpdate> rows);

private:
    enum class Ending { committed, refused, failed };
    Ending runTransaction(std::span<const RowUpdate> rows, std::int64_t& matched,
                          settings::StatementOutcome& failure);
    std::size_t statementRows(std::span<const RowUpdate> rows) const;
    void updateEachCommitted(std::span<const RowUpdate> rows, UpdateOutcome& outcome);
    void updateSingle(const RowUpdate& update, UpdateOutcome& outcome);

    settings::MySqlConnection& connection_;
    const TargetTable& table_;
    bool transactional_;
    std::size_t statementBytes_;  // the most a many-row statement's values may take
    bool singleRowsOnly_;         // no many-row statements: the server refused them, or the
                                  // names cannot be compared in a join
};

}  // namespace varnel::convert
