#include "batch_lookup.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

#include "settings/utf8.hpp"

namespace varnel::convert {
namespace {

constexpr std::string_view kNamesTable = "varnel_lookup_names";

// The names as rows of JSON_TABLE named `alias`, each in buyid's character set and collation, in a
// column as wide as a power of two that holds every name, so that no name is cut and few
// statement texts are prepared; k, the ordinal, counts from 1.
std::string jsonNamesTable(std::size_t longestName, const TargetTable& table,
                           std::string_view alias) {
    return "JSON_TABLE(?, '$[*]' COLUMNS(k FOR ORDINALITY, name VARCHAR(" +
           std::to_string(std::bit_ceil(std::max<std::size_t>(longestName, 64))) +
           ") CHARACTER SET " + table.buyidCharset + " COLLATE " + table.buyidCollation +
           " PATH '$')) " + std::string(alias);
}

// The usual batch is new names only, none equal to another, and its full answer is one row per
// name. A screening answers it in one row instead: how many names there are, how many of them
// are distinct under buyid's collation, and whether the table may hold one of the batch's own
// names (those after the `earlier` in-flight ones): whether its least buyid from the least of
// those names on, in that collation's order, comes before the greatest of them. A row equal to
// one of them does; a single probe of the index tells. The names are bound twice.
std::string screeningStatement(std::size_t earlier, std::size_t longestName,
                               const TargetTable& table) {
    const std::string own = " > " + std::to_string(earlier);
    return "SELECT COUNT(*), COUNT(DISTINCT b.name), MAX(IF(b.k" + own +
           ", b.name, NULL)) >= (SELECT MIN(t.buyid) FROM furniture_template t WHERE t.buyid >= "
           "(SELECT MIN(c.name) FROM " +
           jsonNamesTable(longestName, table, "c") + " WHERE c.k" + own + ")) FROM " +
           jsonNamesTable(longestName, table, "b");
}

// One row per class of names equal under buyid's collation: the first two indices of the class
// in batch order ("3" or "3,10"), its size, and whether the table holds its name. Only SQL that
// MySQL 5.1 and MariaDB 5.5 parse: no CTE, no window function. Only the head of GROUP_CONCAT is
// read, which its length limit never cuts; CAST makes it text in every version, where old ones
// give binary.
std::string lookupStatement(std::size_t count, std::size_t longestName, const TargetTable& table,
                            LookupForm form) {
    const auto exists = [&](const std::string& name) {
        return "EXISTS(SELECT 1 FROM furniture_template WHERE buyid = " + name + ")";
    };
    if (count == 1) return "SELECT '0', 1, " + exists("?");
    const std::string head = "SELECT CAST(SUBSTRING_INDEX(GROUP_CONCAT(";
    const std::string tail = " GROUP BY b.name ORDER BY NULL";
    switch (form) {
        case LookupForm::jsonTable:
            return head +
                   "DISTINCT b.k - 1 ORDER BY b.k), ',', 2) AS CHAR), COUNT(DISTINCT b.k), "
                   "MAX(t.buyid IS NOT NULL) FROM " +
                   jsonNamesTable(longestName, table, "b") +
                   " LEFT JOIN furniture_template t ON t.buyid = b.name" + tail;
        case LookupForm::joinedOnce: {
            // buyid is no unique key: a name may meet several rows, hence DISTINCT.
            return head +
                   "DISTINCT b.k ORDER BY b.k), ',', 2) AS CHAR), COUNT(DISTINCT b.k), "
                   "MAX(t.buyid IS NOT NULL) FROM " +
                   namesAsDerivedTable(count, table, "b") +
                   " LEFT JOIN furniture_template t ON t.buyid = b.name" + tail;
        }
        case LookupForm::temporaryTable:
            return head + "b.k ORDER BY b.k), ',', 2) AS CHAR), COUNT(*), " + exists("b.name") +
                   " FROM " + std::string(kNamesTable) + " b" + tail;
        case LookupForm::existsPerClass:
            break;
    }
    return head + "b.k ORDER BY b.k), ',', 2) AS CHAR), COUNT(*), " + exists("b.name") + " FROM " +
           namesAsDerivedTable(count, table, "b") + tail;
}

// `names` as one JSON array of strings.
std::string namesAsJsonArray(std::span<const std::string> names) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string json = "[";
    for (const std::string& name : names) {
        json += json.size() == 1 ? "\"" : ",\"";
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                json += '\\';
                json += c;
            } else if (byte < 0x20) {
                json += "\\u00";
                json += kHex[byte >> 4];
                json += kHex[byte & 0xF];
            } else {
                json += c;
            }
        }
        json += '"';
    }
    return json + "]";
}

// A failed lookup of `names` names whose answer is none that its statement can give.
LookupResult unreadableAnswer(std::size_t names) {
    LookupResult result;
    result.outcome.errorMessage = "The server's answer to the lookup of " + std::to_string(names) +
                                  " item names could not be read.";
    return result;
}

// A whole decimal number, nothing else (no sign, no blank).
bool readNumber(std::string_view text, std::size_t& number) {
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return error == std::errc() && stop == end;
}

// Fills `result` from the rows of lookupStatement(earlier + count), whose first `earlier` names
// are in-flight names and the rest the batch's; false when they are no answer that statement can
// give, so that a malformed answer never passes for a lookup. In-flight names are the new names of
// an earlier covered part, so no two of them are equal.
bool readAnswer(const std::vector<std::vector<std::string>>& rows, std::size_t earlier,
                std::size_t count, LookupResult& result) {
    enum class First : char { no, isNew, isPresent, isTwin };
    const std::size_t all = earlier + count;
    std::vector<First> first(all, First::no);
    std::size_t names = 0;
    result.covered = count;
    for (const std::vector<std::string>& row : rows) {
        if (row.size() != 3 || (row[2] != "0" && row[2] != "1")) return false;
        const std::string_view members = row[0];
        const std::size_t comma = members.find(',');
        std::size_t index = 0, second = all, size = 0;
        if (!readNumber(members.substr(0, comma), index) || index >= all ||
            first[index] != First::no || !readNumber(row[1], size) || size == 0 ||
            (size > 1) != (comma != std::string_view::npos))
            return false;
        if (comma != std::string_view::npos &&
            (!readNumber(members.substr(comma + 1), second) || second <= index || second >= all))
            return false;
        names += size;
        const bool present = row[2] == "1";
        first[index] = present ? First::isPresent : First::isNew;
        if (index < earlier) {
            if (size > 1 && second < earlier) return false;
            // The batch's names equal to an in-flight one are present once its insert stands. Only
            // the first of them is known by index: a third one ends the covered part.
            if (!present && size > 1) {
                if (first[second] != First::no) return false;
                first[second] = First::isTwin;
                if (size > 2) result.covered = std::min(result.covered, second - earlier + 1);
            }
        } else if (!present && size > 1) {
            // The second name of a new class is new only if the first one is not inserted before
            // it.
            result.covered = std::min(result.covered, second - earlier);
        }
    }
    // Every in-flight name opens a class, and so does the first name when there is none; every
    // name belongs to one.
    const auto opening = first.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(
                                             earlier, std::min<std::size_t>(count, 1)));
    if (names != all || std::find(first.begin(), opening, First::no) != opening) return false;
    // A covered name that is no first one belongs to a present class: a new class with two or
    // more names ends the covered part at its second, an in-flight one at its third.
    result.present.resize(result.covered);
    result.twinInFlight.assign(result.covered, false);
    for (std::size_t i = 0; i < result.covered; ++i) {
        const First mark = first[earlier + i];
        result.present[i] = mark != First::isNew;
        result.twinInFlight[i] = mark == First::isTwin;
    }
    return true;
}

}  // namespace

// A derived table is referenced once: a second reference would need the names bound twice.
std::string namesAsDerivedTable(std::size_t count, const TargetTable& table,
                                std::string_view alias) {
    const std::string name =
        "CONVERT(? USING " + table.buyidCharset + ") COLLATE " + table.buyidCollation;
    std::string text = "(";
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "SELECT 0 AS k, " + name + " AS name"
                       : " UNION ALL SELECT " + std::to_string(i) + ", " + name;
    }
    return text + ") " + std::string(alias);
}

BatchLookup::BatchLookup(settings::MySqlConnection& connection, const TargetTable& table,
                         LookupForm form)
    : connection_(connection), table_(table), form_(form) {}

LookupResult BatchLookup::lookUp(std::span<const std::string> names,
                                 std::span<const std::string> inFlight) {
    if (singleNamesOnly_) inFlight = {};
    if (names.size() + inFlight.size() > 1 && !singleNamesOnly_) {
        LookupResult result = run(names, inFlight);
        if (!result.outcome.succeeded && result.outcome.notUnderstood &&
            form_ == LookupForm::jsonTable) {
            // A server before JSON_TABLE: the names go as a derived table from now on.
            form_ = LookupForm::joinedOnce;
            result = run(names, inFlight);
        }
        if (result.outcome.succeeded || !result.outcome.notUnderstood) return result;
        // An older server: the same text would be refused for every batch, while the one-name
        // form is plain SQL. Its first name is looked up alone; the run goes on from there.
        singleNamesOnly_ = true;
        if (!inFlight.empty()) {
            // The one-name form cannot compare with in-flight names: this lookup covers nothing,
            // and the name is looked up again once they are in the table.
            result = LookupResult{};
            result.outcome.succeeded = true;
            return result;
        }
    }
    return run(names.first(std::min<std::size_t>(names.size(), 1)), {});
}

LookupResult BatchLookup::run(std::span<const std::string> batch,
                              std::span<const std::string> inFlight) {
    LookupResult result;
    if (batch.empty()) {
        result.outcome.succeeded = true;
        return result;
    }
    std::vector<std::string> joined;
    std::span<const std::string> names = batch;
    std::size_t earlier = 0;
    if (!inFlight.empty()) {
        // The in-flight names are padded to a power of two, so that the statement texts, each
        // prepared once and kept by the connection, stay few. A pad holds a '/', which no folder
        // name does, and no two pads are equal.
        earlier = std::bit_ceil(inFlight.size());
        joined.reserve(earlier + batch.size());
        joined.assign(inFlight.begin(), inFlight.end());
        for (std::size_t pad = 0; joined.size() < earlier; ++pad)
            joined.push_back("/" + std::to_string(pad));
        joined.insert(joined.end(), batch.begin(), batch.end());
        names = joined;
    }
    if (names.size() > 1 && form_ == LookupForm::temporaryTable) {
        // The names go into the session's own table first; what it held before is no part of
        // this lookup. The table copies buyid's definition whatever it is.
        const std::string table(kNamesTable);
        const std::string fill = "INSERT INTO " + table + " (k, name) SELECT * FROM " +
                                 namesAsDerivedTable(names.size(), table_, "b");
        if (!namesTableMade_) {
            result.outcome = connection_.runSQL(
                "CREATE TEMPORARY TABLE IF NOT EXISTS " + table +
                    " SELECT CAST(0 AS UNSIGNED) AS k, buyid AS name FROM furniture_template "
                    "WHERE 1 = 0",
                {});
            if (!result.outcome.succeeded) return result;
            namesTableMade_ = true;
        }
        result.outcome = connection_.runSQL("DELETE FROM " + table, {});
        if (!result.outcome.succeeded) return result;
        result.outcome = connection_.runSQL(fill, names);
        if (!result.outcome.succeeded) return result;
    }
    std::size_t longestName = 0;
    for (const std::string& name : names)
        longestName = std::max(longestName, settings::utf8CharacterCount(name));
    std::vector<std::string> json;
    std::span<const std::string> values = names;
    if (names.size() > 1 && form_ == LookupForm::temporaryTable) values = {};
    if (names.size() > 1 && form_ == LookupForm::jsonTable) {
        json.push_back(namesAsJsonArray(names));
        values = json;
        const std::optional<bool> allNew =
            screen(json[0], names.size(), earlier, longestName, result);
        if (!allNew) return result;
        if (*allNew) {
            result.covered = batch.size();
            result.present.assign(batch.size(), false);
            result.twinInFlight.assign(batch.size(), false);
            return result;
        }
    }
    const settings::QueryOutcome found =
        connection_.queryRows(lookupStatement(names.size(), longestName, table_, form_), values);
    result.outcome = found.statement;
    if (!found.statement.succeeded) return result;
    if (!readAnswer(found.rows, earlier, batch.size(), result))
        result = unreadableAnswer(names.size());
    return result;
}

std::optional<bool> BatchLookup::screen(const std::string& json, std::size_t names,
                                        std::size_t earlier, std::size_t longestName,
                                        LookupResult& result) {
    const std::string twice[] = {json, json};
    const settings::QueryOutcome screened =
        connection_.queryRows(screeningStatement(earlier, longestName, table_), twice);
    result.outcome = screened.statement;
    if (!screened.statement.succeeded) return std::nullopt;
    std::size_t count = 0, distinct = 0;
    const std::vector<std::string>* row = screened.rows.size() == 1 ? &screened.rows[0] : nullptr;
    // No row at or after the least name comes out as NULL, read as empty.
    if (!row || row->size() != 3 || !readNumber((*row)[0], count) ||
        !readNumber((*row)[1], distinct) || count != names || distinct > count ||
        ((*row)[2] != "0" && (*row)[2] != "1" && !(*row)[2].empty())) {
        result = unreadableAnswer(names);
        return std::nullopt;
    }
    // Names equal to one another, or one the table may hold, need the full answer.
    return distinct == count && (*row)[2] != "1";
}

}  // namespace varnel::convert
