// The item folders' names matched with the rows of furniture_template that hold them.
#pragma once

#include <bitset>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "furni_item.hpp"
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
                        // deals with that folder only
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

/// The server refused to keep the names to compare; what() gives its message.
class ComparisonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Keeps every folder name, numbered in listing order, in a temporary table of the session made
/// like buyid (type, character set and collation), so that the server matches names with rows as
/// `buyid = ?` does, many at a time, and finds the rows that no name matches. furniture_template
/// is only read.
class TreeComparison {
public:
    /// Stores `names`. Throws ComparisonError when the server refuses the table or a name.
    TreeComparison(settings::MySqlConnection& connection, std::span<const std::string> names);

    /// What the table holds for names [from, from + count): one entry per name, or the failure.
    struct Batch {
        settings::StatementOutcome outcome;
        std::vector<MatchedName> names;
    };
    Batch match(std::size_t from, std::size_t count);

    /// The rows of furniture_template that no stored name matches, by buyid; the failure if any.
    struct Unmatched {
        settings::StatementOutcome outcome;
        std::vector<RowWithoutFolder> rows;
    };
    Unmatched rowsWithoutFolder();

    static constexpr std::string_view kTable = "varnel_tree_names";

private:
    void markLaterEqualNames(std::span<const std::string> names);

    settings::MySqlConnection& connection_;
    std::vector<bool> laterEqual_;  // per name: an earlier name is equal under the collation
};

}  // namespace varnel::convert
