#include "batch_lookup.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>

namespace varnel::convert {
namespace {

// One row per class of names equal under buyid's collation: the first two indices of the class
// in batch order ("3" or "3,10"), its size, and whether the table holds its name. The names take
// buyid's own character set and collation, so that grouping them and `buyid = name` mean what
// `buyid = ?` means. Only SQL that MySQL 5.1 and MariaDB 5.5 parse: the names are a derived
// table referenced once (a second reference would need the names bound twice), no CTE, no window
// function. Only the head of GROUP_CONCAT is read, which its length limit never cuts; CAST
// makes it text in every version, where old ones give binary.
// `alsoIn`, when not empty, names a second table whose buyid counts as present too.
std::string lookupStatement(std::size_t count, const TargetTable& table,
                            const std::string& alsoIn) {
    const auto presence = [&](const std::string& name) {
        std::string text = "EXISTS(SELECT 1 FROM furniture_template WHERE buyid = " + name + ")";
        if (!alsoIn.empty())
            text += " OR EXISTS(SELECT 1 FROM " + alsoIn + " WHERE buyid = " + name + ")";
        return text;
    };
    if (count == 1) return "SELECT '0', 1, " + presence("?");
    std::string text =
        "SELECT CAST(SUBSTRING_INDEX(GROUP_CONCAT(b.k ORDER BY b.k), ',', 2) AS CHAR), COUNT(*), " +
        presence("b.name") + " FROM (";
    const std::string name =
        "CONVERT(? USING " + table.buyidCharset + ") COLLATE " + table.buyidCollation;
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "SELECT 0 AS k, " + name + " AS name"
                       : " UNION ALL SELECT " + std::to_string(i) + ", " + name;
    }
    return text + ") b GROUP BY b.name ORDER BY NULL";
}

// A whole decimal number, nothing else (no sign, no blank).
bool readNumber(std::string_view text, std::size_t& number) {
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return error == std::errc() && stop == end;
}

// Fills `result` from the rows of lookupStatement(count); false when they are no answer that
// statement can give, so that a malformed answer never passes for a lookup.
bool readAnswer(const std::vector<std::vector<std::string>>& rows, std::size_t count,
                LookupResult& result) {
    enum class First : char { no, isNew, isPresent };
    std::vector<First> first(count, First::no);
    std::size_t names = 0;
    result.covered = count;
    for (const std::vector<std::string>& row : rows) {
        if (row.size() != 3 || (row[2] != "0" && row[2] != "1")) return false;
        const std::string_view members = row[0];
        const std::size_t comma = members.find(',');
        std::size_t index = 0, second = count, size = 0;
        if (!readNumber(members.substr(0, comma), index) || index >= count ||
            first[index] != First::no || !readNumber(row[1], size) || size == 0 ||
            (size > 1) != (comma != std::string_view::npos))
            return false;
        if (comma != std::string_view::npos &&
            (!readNumber(members.substr(comma + 1), second) || second <= index || second >= count))
            return false;
        names += size;
        const bool present = row[2] == "1";
        first[index] = present ? First::isPresent : First::isNew;
        // The second name of a new class is new only if the first one is not inserted before it.
        if (!present && size > 1) result.covered = std::min(result.covered, second);
    }
    // The first name always opens a class; every name belongs to one.
    if (names != count || first[0] == First::no) return false;
    // A covered name that is no first one belongs to a present class: a new class with two or
    // more names ends the covered part at its second.
    result.present.resize(result.covered);
    for (std::size_t i = 0; i < result.covered; ++i) result.present[i] = first[i] != First::isNew;
    return true;
}

}  // namespace

BatchLookup::BatchLookup(settings::MySqlConnection& connection, const TargetTable& table)
    : connection_(connection), table_(table) {}

LookupResult BatchLookup::lookUp(std::span<const std::string> names) {
    if (names.size() > 1 && !singleNamesOnly_) {
        LookupResult result = run(names);
        if (result.outcome.succeeded || !result.outcome.notUnderstood) return result;
        // An older server: the same text would be refused for every batch, while the one-name
        // form is plain SQL. Its first name is looked up alone; the run goes on from there.
        singleNamesOnly_ = true;
    }
    return run(names.first(std::min<std::size_t>(names.size(), 1)));
}

LookupResult BatchLookup::run(std::span<const std::string> names) {
    LookupResult result;
    if (names.empty()) {
        result.outcome.succeeded = true;
        return result;
    }
    // The one-name form names its placeholder once for each table.
    const std::vector<std::string> twice(names.size() == 1 && !alsoIn_.empty() ? 2 : 0,
                                         names.front());
    const settings::QueryOutcome found =
        connection_.queryRows(lookupStatement(names.size(), table_, alsoIn_),
                              twice.empty() ? names : std::span<const std::string>(twice));
    result.outcome = found.statement;
    if (!found.statement.succeeded) return result;
    if (!readAnswer(found.rows, names.size(), result)) {
        result = LookupResult{};
        result.outcome.errorMessage = "The server's answer to the lookup of " +
                                      std::to_string(names.size()) +
                                      " item names could not be read.";
    }
    return result;
}

}  // namespace varnel::convert
