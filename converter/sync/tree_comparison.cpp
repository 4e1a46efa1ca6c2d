#include "tree_comparison.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "run/batch_lookup.hpp"

namespace varnel::convert {

using settings::QueryOutcome;

namespace {

// Per name of the batch: its number in the batch, then each matching row's id, which of its
// columns are NULL (one digit a column) and the eleven columns; a name without a row gives one
// line whose id is empty. `names` is the derived table of the batch's names, or nothing for the
// one-name form, which gives the lines of its name's rows only.
std::string matchStatement(const std::string& names) {
    std::string nulls, columns;
    for (const std::string_view column : kFurniColumns) {
        nulls += nulls.empty() ? "CONCAT(" : ", ";
        nulls += "t." + std::string(column) + " IS NULL";
        columns += ", t." + std::string(column);
    }
    nulls += ")";
    if (names.empty()) {
        return "SELECT '0', t.id, " + nulls + columns +
               " FROM furniture_template t WHERE t.buyid = ? ORDER BY t.id";
    }
    return "SELECT n.k, t.id, " + nulls + columns + " FROM " + names +
           " LEFT JOIN furniture_template t ON t.buyid = n.name ORDER BY n.k, t.id";
}

bool readIndex(const std::string& text, std::size_t& number) {
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return error == std::errc() && stop == end;
}

constexpr std::size_t kLeadingColumns = 3;  // k, id, nulls

}  // namespace

std::vector<FieldChange> differingFields(const StoredRow& stored, const FurniRow& now) {
    std::vector<FieldChange> changes;
    for (std::size_t i = 0; i < FurniRow::kFieldCount; ++i) {
        const auto field = static_cast<FurniRow::Field>(i);
        if (field == FurniRow::buyid) continue;
        if (stored.null[i] || stored.row.values[i] != now.values[i])
            changes.push_back({field, stored.row.values[i], now.values[i], stored.null[i],
                               now.files[i] == FurniRow::FileState::absent});
    }
    return changes;
}

TreeComparison::TreeComparison(settings::MySqlConnection& connection, const TargetTable& table,
                               std::span<const std::string> names,
                               std::span<const std::size_t> firstEqual)
    : connection_(connection),
      table_(table),
      names_(names),
      firstEqual_(firstEqual),
      oneAtATime_(table.buyidCollation.empty()) {}

TreeComparison::Batch TreeComparison::match(std::size_t from, std::size_t count) {
    if (oneAtATime_ || count == 1) return matchEach(from, count);
    const QueryOutcome found = connection_.queryRows(
        matchStatement(namesAsDerivedTable(count, table_, "n")), names_.subspan(from, count));
    if (!found.statement.succeeded && found.statement.notUnderstood) {
        // An older server: the same text would be refused for every batch.
        oneAtATime_ = true;
        return matchEach(from, count);
    }
    Batch batch;
    batch.outcome = found.statement;
    if (!found.statement.succeeded) return batch;
    batch.names.resize(count);
    std::vector<bool> seen(count, false);
    if (!readLines(found.rows, from, batch, seen) ||
        std::find(seen.begin(), seen.end(), false) != seen.end()) {
        batch = Batch{};
        batch.outcome.errorMessage = "The server's answer to the comparison of " +
                                     std::to_string(count) + " item names could not be read.";
    }
    return batch;
}

// One statement a name: exactly `WHERE buyid = ?`.
TreeComparison::Batch TreeComparison::matchEach(std::size_t from, std::size_t count) {
    static const std::string statement = matchStatement({});
    Batch batch;
    batch.names.resize(count);
    std::vector<bool> seen(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const QueryOutcome found = connection_.queryRows(statement, names_.subspan(from + i, 1));
        batch.outcome = found.statement;
        if (!found.statement.succeeded) {
            batch.names.clear();
            return batch;
        }
        // The lines of one name, numbered 0: read as a batch of one at `from + i`.
        Batch one;
        one.names.resize(1);
        std::vector<bool> oneSeen(1, false);
        if (!readLines(found.rows, from + i, one, oneSeen)) {
            batch = Batch{};
            batch.outcome.errorMessage =
                "The server's answer to the comparison of an item name "
                "could not be read.";
            return batch;
        }
        batch.names[i] = std::move(one.names[0]);
    }
    return batch;
}

// Fills `batch` (names from `from` on) from the match's lines, marking each name met in `seen`,
// and classes every name; false when the lines are no answer the statement can give.
bool TreeComparison::readLines(const std::vector<std::vector<std::string>>& lines, std::size_t from,
                               Batch& batch, std::vector<bool>& seen) const {
    const std::size_t count = batch.names.size();
    for (const std::vector<std::string>& line : lines) {
        std::size_t k = 0;
        if (line.size() != kLeadingColumns + FurniRow::kFieldCount || !readIndex(line[0], k) ||
            k >= count || (!line[1].empty() && line[2].size() != FurniRow::kFieldCount))
            return false;
        seen[k] = true;
        if (line[1].empty()) continue;
        StoredRow& stored = batch.names[k].rows.emplace_back();
        stored.id = line[1];
        for (std::size_t i = 0; i < FurniRow::kFieldCount; ++i) {
            stored.null[i] = line[2][i] == '1';
            stored.row.values[i] = line[kLeadingColumns + i];
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        MatchedName& name = batch.names[i];
        name.state = firstEqual_[from + i] != from + i ? MatchedName::sameAsEarlier
                     : name.rows.empty()               ? MatchedName::fresh
                     : name.rows.size() == 1           ? MatchedName::present
                                                       : MatchedName::duplicated;
    }
    return true;
}

std::vector<RowWithoutFolder> readTableRows(settings::MySqlConnection& connection) {
    const QueryOutcome found =
        connection.queryRows("SELECT id, buyid FROM furniture_template ORDER BY buyid, id", {});
    if (!found.statement.succeeded)
        throw ComparisonError("the rows of furniture_template could not be read: " +
                              found.statement.errorMessage);
    std::vector<RowWithoutFolder> rows;
    rows.reserve(found.rows.size());
    for (const std::vector<std::string>& line : found.rows) {
        if (line.size() == 2) rows.push_back({line[0], line[1]});
    }
    return rows;
}

}  // namespace varnel::convert
