/*
 * Finds which rows of furniture_template hold which folder names, leaving the comparison to the
 * server under buyid's own collation. The constructor loads the names, numbered by position, into
 * a temporary table and marks those equal to an earlier one. match() joins a range of numbers with
 * furniture_template and classifies each name with the help of those marks; rowsWithoutFolder()
 * asks the reverse question of the same temporary table. That table belongs to the connection's
 * session, so it is gone if the session ends.
 */
#include "tree_comparison.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <system_error>

namespace varnel::convert {
namespace {

constexpr std::size_t kNamesPerStatement = 1024;
// Far below any server's packet limit (1 MiB at the least), whatever the driver adds.
constexpr std::size_t kNamesBytes = 256 << 10;

// Builds one INSERT with `count` pairs, each for a number and a name: 3 gives `(?, ?), (?, ?), (?,
// ?)`. The first pair is there in any case, so `count` must be at least 1.
std::string insertStatement(std::size_t count) {
    std::string text =
        "INSERT INTO " + std::string(TreeComparison::kTable) + " (k, buyid) VALUES (?, ?)";
    for (std::size_t i = 1; i < count; ++i) text += ", (?, ?)";
    return text;
}

// Per name in [?, ?): its number, then each matching row's
// id, which of its columns are NULL (one digit a column) and the eleven columns; a name without
// a row gives one line whose id is empty.
std::string matchStatement() {
    const std::string names(TreeComparison::kTable);
    std::string nulls, columns;
    for (const std::string_view column : kFurniColumns) {
        // The digits follow kFurniColumns, the order in which match() reads them back by index:
        // with only the third column NULL the text is 00100000000.
        nulls += nulls.empty() ? "CONCAT(" : ", ";
        nulls += "t." + std::string(column) + " IS NULL";
        columns += ", t." + std::string(column);
    }
    nulls += ")";
    return "SELECT n.k, t.id, " + nulls + columns + " FROM " + names +
           " n LEFT JOIN furniture_template t ON t.buyid = n.buyid WHERE n.k >= ? AND n.k < ? "
           "ORDER BY n.k, t.id";
}

// True only when the whole text is a number that fits: an empty text, `12a` or a minus sign gives
// false. `number` may be set even then, so use it only after true.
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
        // The NULL flag needs its own test: a NULL's text is empty and would otherwise equal an
        // empty value from the folder.
        if (stored.null[i] || stored.row.values[i] != now.values[i])
            changes.push_back({field, stored.row.values[i], now.values[i], stored.null[i],
                               now.files[i] == FurniRow::FileState::absent});
    }
    return changes;
}

TreeComparison::TreeComparison(settings::MySqlConnection& connection,
                               std::span<const std::string> names)
    : connection_(connection) {
    const std::string table(kTable);
    // A temporary table lasts as long as its session, so an earlier comparison on this connection
    // may have left one, and the CREATE would then fail.
    connection_.runSQL("DROP TEMPORARY TABLE IF EXISTS " + table, {});
    // CREATE ... SELECT copies buyid's definition whatever it is.
    for (const std::string& statement :
         {"CREATE TEMPORARY TABLE " + table +
              " SELECT 0 AS k, buyid FROM furniture_template WHERE 1 = 0",
          "ALTER TABLE " + table + " MODIFY k INT UNSIGNED NOT NULL, ADD PRIMARY KEY (k)"}) {
        const settings::StatementOutcome outcome = connection_.runSQL(statement, {});
        if (!outcome.succeeded)
            throw ComparisonError("the folder names could not be kept for the comparison: " +
                                  outcome.errorMessage);
    }
    // An index makes each match and the search for rows without a folder short; a column that
    // cannot take one (a long TEXT) still works.
    connection_.runSQL("ALTER TABLE " + table + " ADD KEY (buyid)", {});
    std::vector<std::string> values;
    for (std::size_t from = 0; from < names.size();) {
        std::size_t count = 0;
        // Each name is charged twice its length plus 32 bytes: names of 200 bytes cost 432, so 606
        // fit. The first is taken whatever its size, so that a very long name still moves the
        // outer loop on.
        for (std::size_t bytes = 0;
             from + count < names.size() && count < kNamesPerStatement &&
             (count == 0 || bytes + names[from + count].size() * 2 + 32 <= kNamesBytes);
             ++count)
            bytes += names[from + count].size() * 2 + 32;
        // Powers of two keep the statement texts to eleven at most, from 1 to 1024 pairs. 1500
        // short names go as 1024, 256, 128, 64, 16, 8 and 4.
        count = std::bit_floor(count);
        values.clear();
        for (std::size_t i = from; i < from + count; ++i) {
            values.push_back(std::to_string(i));
            values.push_back(names[i]);
        }
        const settings::StatementOutcome outcome =
            connection_.runSQL(insertStatement(count), values);
        if (!outcome.succeeded)
            throw ComparisonError("the folder names could not be kept for the comparison: " +
                                  outcome.errorMessage);
        from += count;
    }
    markLaterEqualNames(names);
}

// Each statement names the temporary table once: older servers cannot open one twice in a query.
void TreeComparison::markLaterEqualNames(std::span<const std::string> names) {
    // The grouping gives the lowest number of each name that occurs more than once, then one query
    // per such name finds the rest. If names 3, 7 and 9 are equal, 7 and 9 are marked and 3 is
    // not.
    laterEqual_.assign(names.size(), false);
    const std::string table(kTable);
    const settings::QueryOutcome classes = connection_.queryRows(
        "SELECT MIN(k) FROM " + table + " GROUP BY buyid HAVING COUNT(*) > 1", {});
    if (!classes.statement.succeeded)
        throw ComparisonError("the folder names could not be compared: " +
                              classes.statement.errorMessage);
    for (const std::vector<std::string>& line : classes.rows) {
        std::size_t first = 0;
        if (line.size() != 1 || !readIndex(line[0], first) || first >= names.size()) continue;
        const std::string values[] = {names[first], line[0]};
        const settings::QueryOutcome members =
            connection_.queryRows("SELECT k FROM " + table + " WHERE buyid = ? AND k > ?", values);
        for (const std::vector<std::string>& member : members.rows) {
            std::size_t k = 0;
            if (member.size() == 1 && readIndex(member[0], k) && k < names.size())
                laterEqual_[k] = true;
        }
    }
}

// A name held by several rows comes back as several lines with the same k; they gather in one
// MatchedName, whose state is settled after the last line. The range must lie within the loaded
// names, otherwise some numbers stay unseen and the whole batch counts as malformed.
TreeComparison::Batch TreeComparison::match(std::size_t from, std::size_t count) {
    static const std::string statement = matchStatement();
    const std::string bounds[] = {std::to_string(from), std::to_string(from + count)};
    const settings::QueryOutcome found = connection_.queryRows(statement, bounds);
    Batch batch;
    batch.outcome = found.statement;
    if (!found.statement.succeeded) return batch;
    batch.names.resize(count);
    std::vector<bool> seen(count, false);
    const auto malformed = [&] {
        batch = Batch{};
        batch.outcome.errorMessage = "The server's answer to the comparison of " +
                                     std::to_string(count) + " item names could not be read.";
        return batch;
    };
    for (const std::vector<std::string>& line : found.rows) {
        std::size_t k = 0;
        if (line.size() != kLeadingColumns + FurniRow::kFieldCount || !readIndex(line[0], k) ||
            k < from || k >= from + count ||
            (!line[1].empty() && line[2].size() != FurniRow::kFieldCount))
            return malformed();
        seen[k - from] = true;
        MatchedName& name = batch.names[k - from];
        if (laterEqual_[k]) name.state = MatchedName::sameAsEarlier;
        // The join's line for a name without a row: it marks the name as seen but adds no row.
        if (line[1].empty()) continue;
        StoredRow& stored = name.rows.emplace_back();
        stored.id = line[1];
        for (std::size_t i = 0; i < FurniRow::kFieldCount; ++i) {
            stored.null[i] = line[2][i] == '1';
            stored.row.values[i] = line[kLeadingColumns + i];
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        MatchedName& name = batch.names[i];
        // The left join gives each loaded name at least one line, so an unseen number means an
        // incomplete answer, not a new item.
        if (!seen[i]) return malformed();
        if (name.state == MatchedName::sameAsEarlier) continue;
        name.state = name.rows.empty()       ? MatchedName::fresh
                     : name.rows.size() == 1 ? MatchedName::present
                                             : MatchedName::duplicated;
    }
    return batch;
}

// A row whose buyid is NULL equals no name and is listed too. Check `outcome` first: after a
// failed query, empty `rows` does not mean that every row has a folder.
TreeComparison::Unmatched TreeComparison::rowsWithoutFolder() {
    const settings::QueryOutcome found = connection_.queryRows(
        "SELECT t.id, t.buyid FROM furniture_template t WHERE NOT EXISTS (SELECT 1 FROM " +
            std::string(kTable) + " n WHERE n.buyid = t.buyid) ORDER BY t.buyid, t.id",
        {});
    Unmatched unmatched;
    unmatched.outcome = found.statement;
    for (const std::vector<std::string>& line : found.rows) {
        if (line.size() == 2) unmatched.rows.push_back({line[0], line[1]});
    }
    return unmatched;
}

}  // namespace varnel::convert
