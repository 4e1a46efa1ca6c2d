// The item folders' names matched with the rows of furniture_template that hold them.
#pragma once

#include <bitset>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "items/furni_item.hpp"
#include "run/batch_planner.hpp"
#include "settings/mod_mysql.hpp"

namespace varnel::convert {

/// One row of furniture_template as stored: its id and the eleven converter columns.
struct StoredRow {
    std::string id;
    FurniRow row;
    std::bitset<FurniRow::kFieldCount> null;  // columns that hold NULL (their text is empty)
};

/// What the table holds for one item folder's name.
struct MatchedName {
    enum State {
        fresh,          // no row holds the name
        present,        // exactly one row holds it
        duplicated,     // more than one row holds it
        sameAsEarlier,  // an earlier folder's name is equal under buyid's collation: the run
                        // deals with that folder, and with this one only if that one's insert
                        // fails
    };
    State state = fresh;
    std::vector<StoredRow> rows;  // the rows holding the name, by id
};

/// A row whose buyid no item folder's name equals.
struct RowWithoutFolder {
    std::string id;
    std::string buyid;
};

/// One converter column whose stored value differs from the folder's value now.
struct FieldChange {
    FurniRow::Field field;
    std::string stored;  // empty for NULL
    std::string now;
    bool storedNull = false;
    bool fileMissing = false;  // `now` is what a missing file gives
};

/// The columns of `stored` other than buyid that differ byte for byte from `now` (a NULL differs
/// from every text), in column order. buyid is the key the two were matched by.
std::vector<FieldChange> differingFields(const StoredRow& stored, const FurniRow& now);

/// The server could not compare the folder names or list the table's rows; what() gives its
/// message.
class ComparisonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Matches folder names, numbered in listing order, with the rows of furniture_template that hold
/// them: the names travel in the statement as a derived table in buyid's character set and
/// collation, so that the server matches them with rows as `buyid = ?` does, many at a time.
/// Needs no right but SELECT; furniture_template is only read.
class TreeComparison {
public:
    /// Matches `names` (kept by reference, as `firstEqual`: findEqualNames' answer for them).
    TreeComparison(settings::MySqlConnection& connection, const TargetTable& table,
                   std::span<const std::string> names, std::span<const std::size_t> firstEqual);

    /// What the table holds for names [from, from + count): one entry per name, or the failure.
    struct Batch {
        settings::StatementOutcome outcome;
        std::vector<MatchedName> names;
    };
    Batch match(std::size_t from, std::size_t count);

private:
    Batch matchEach(std::size_t from, std::size_t count);
    bool readLines(const std::vector<std::vector<std::string>>& lines, std::size_t from,
                   Batch& batch, std::vector<bool>& seen) const;

    settings::MySqlConnection& connection_;
    const TargetTable& table_;
    std::span<const std::string> names_;
    std::span<const std::size_t> firstEqual_;
    bool oneAtATime_;  // no collation to batch in, or the server refused the batch form
};

/// Every row of furniture_template (id, buyid) by buyid, then id. Throws ComparisonError when the
/// server refuses.
std::vector<RowWithoutFolder> readTableRows(settings::MySqlConnection& connection);

}  // namespace varnel::convert
