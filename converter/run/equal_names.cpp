#include "equal_names.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "batch_lookup.hpp"

namespace varnel::convert {
namespace {

constexpr std::size_t kNamesPerStatement = 1024;
// Names a side in the comparison of two groups, where the server has no sort key to give.
constexpr std::size_t kGroupSize = 256;

// Refused as a function the server does not have: older servers take WEIGHT_STRING( for a
// stored function's call (1305) or do not parse it at all.
bool lacksFunction(const settings::StatementOutcome& outcome) {
    return outcome.notUnderstood || outcome.nativeCode == 1305;
}

bool readIndex(std::string_view text, std::size_t& number) {
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return error == std::errc() && stop == end;
}

settings::StatementOutcome unreadable(std::size_t count) {
    settings::StatementOutcome outcome;
    outcome.errorMessage = "The server's answer to the comparison of " + std::to_string(count) +
                           " item names could not be read.";
    return outcome;
}

// Every name's sort key, hex-coded, in rows of "k, key"; `count` names a statement.
std::string keyStatement(std::size_t count, const TargetTable& table) {
    const std::string key = "HEX(WEIGHT_STRING(CONVERT(? USING " + table.buyidCharset +
                            ") COLLATE " + table.buyidCollation + "))";
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i == 0 ? "SELECT 0, " : " UNION ALL SELECT " + std::to_string(i) + ", ") + key;
    return text;
}

class KeyReader {
public:
    KeyReader(settings::MySqlConnection& connection, const TargetTable& table)
        : connection_(connection), table_(table) {}

    // The key of a blank and whether the collation ignores trailing blanks; false when the
    // server has no WEIGHT_STRING, `outcome` telling.
    bool start(settings::StatementOutcome& outcome) {
        const std::string blank =
            "CONVERT(' ' USING " + table_.buyidCharset + ") COLLATE " + table_.buyidCollation;
        const settings::QueryOutcome found = connection_.queryRows(
            "SELECT HEX(WEIGHT_STRING(" + blank + ")), CONCAT('a', " + blank + ") = 'a'", {});
        outcome = found.statement;
        if (!found.statement.succeeded) return false;
        if (found.rows.size() != 1 || found.rows[0].size() != 2) {
            outcome = unreadable(1);
            return false;
        }
        blankKey_ = found.rows[0][0];
        // A collation that ignores blanks altogether leaves them out of every key already.
        padSpace_ = found.rows[0][1] == "1" && !blankKey_.empty();
        return true;
    }

    // The keys of `names`, in order; a failure leaves `keys` short.
    settings::StatementOutcome read(std::span<const std::string> names,
                                    std::vector<std::string>& keys) {
        for (std::size_t from = 0; from < names.size();) {
            std::size_t count = oneAtATime_ ? 1 : std::min(names.size() - from, kNamesPerStatement);
            // Names are at most a few hundred bytes: far below any server's packet limit.
            count = std::bit_floor(count);
            const settings::QueryOutcome found =
                connection_.queryRows(keyStatement(count, table_), names.subspan(from, count));
            if (!found.statement.succeeded) {
                if (count > 1 && found.statement.notUnderstood) {
                    oneAtATime_ = true;
                    continue;
                }
                return found.statement;
            }
            if (found.rows.size() != count) return unreadable(count);
            keys.resize(from + count);
            for (const std::vector<std::string>& row : found.rows) {
                std::size_t k = 0;
                if (row.size() != 2 || !readIndex(row[0], k) || k >= count)
                    return unreadable(count);
                keys[from + k] = withoutTrailingBlanks(row[1]);
            }
            from += count;
        }
        settings::StatementOutcome done;
        done.succeeded = true;
        return done;
    }

private:
    // Under a PAD SPACE collation "a" and "a " are equal, while the key of "a " ends in a
    // blank's: those ending keys are left out.
    std::string withoutTrailingBlanks(std::string key) const {
        if (!padSpace_) return key;
        const std::size_t unit = blankKey_.size();
        while (key.size() >= unit && key.size() % unit == 0 &&
               key.compare(key.size() - unit, unit, blankKey_) == 0)
            key.resize(key.size() - unit);
        return key;
    }

    settings::MySqlConnection& connection_;
    const TargetTable& table_;
    std::string blankKey_;
    bool padSpace_ = false;
    bool oneAtATime_ = false;
};

// Without sort keys: every group of names is joined with itself and every later group, and the
// server says which names are equal.
settings::StatementOutcome compareGroups(settings::MySqlConnection& connection,
                                         const TargetTable& table,
                                         std::span<const std::string> names,
                                         std::vector<std::size_t>& firstEqual) {
    std::vector<std::string> values;
    for (std::size_t first = 0; first < names.size(); first += kGroupSize) {
        const auto left = names.subspan(first, std::min(kGroupSize, names.size() - first));
        for (std::size_t second = first; second < names.size(); second += kGroupSize) {
            const auto right = names.subspan(second, std::min(kGroupSize, names.size() - second));
            values.assign(left.begin(), left.end());
            values.insert(values.end(), right.begin(), right.end());
            const settings::QueryOutcome found = connection.queryRows(
                "SELECT a.k, b.k FROM " + namesAsDerivedTable(left.size(), table, "a") + " JOIN " +
                    namesAsDerivedTable(right.size(), table, "b") + " ON b.name = a.name" +
                    (first == second ? " WHERE a.k < b.k" : ""),
                values);
            if (!found.statement.succeeded) return found.statement;
            for (const std::vector<std::string>& row : found.rows) {
                std::size_t a = 0, b = 0;
                if (row.size() != 2 || !readIndex(row[0], a) || !readIndex(row[1], b) ||
                    a >= left.size() || b >= right.size())
                    return unreadable(values.size());
                std::size_t& head = firstEqual[second + b];
                head = std::min(head, first + a);
            }
        }
    }
    settings::StatementOutcome done;
    done.succeeded = true;
    return done;
}

}  // namespace

EqualNames findEqualNames(settings::MySqlConnection& connection, const TargetTable& table,
                          std::span<const std::string> names) {
    EqualNames equal;
    equal.firstEqual.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) equal.firstEqual[i] = i;
    std::vector<std::string> keys;
    if (table.buyidCollation.empty()) {
        keys.assign(names.begin(), names.end());
    } else {
        KeyReader reader(connection, table);
        if (!reader.start(equal.outcome)) {
            if (!lacksFunction(equal.outcome)) return equal;
            equal.outcome = compareGroups(connection, table, names, equal.firstEqual);
            return equal;
        }
        equal.outcome = reader.read(names, keys);
        if (!equal.outcome.succeeded) return equal;
    }
    std::unordered_map<std::string_view, std::size_t> firstOfKey;
    for (std::size_t i = 0; i < names.size(); ++i)
        equal.firstEqual[i] = firstOfKey.try_emplace(keys[i], i).first->second;
    equal.outcome.succeeded = true;
    return equal;
}

}  // namespace varnel::convert
