#include "batch_lookup.hpp"

#include <stdexcept>

namespace varnel::convert {
namespace {

// One row (index, 1 or 0) per name, each from the single lookup's own condition.
std::string lookupStatement(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += " UNION ALL ";
        text += "SELECT " + std::to_string(i) +
                ", EXISTS(SELECT 1 FROM furniture_template WHERE buyid = ?)";
    }
    return text;
}

// One row (index, index of the first equal name) per name that equals an earlier one, equality
// taken in buyid's own character set and collation.
std::string repeatedNamesStatement(std::size_t count, const TargetTable& table) {
    std::string text = "WITH batch (k, name) AS (";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += " UNION ALL ";
        text += "SELECT " + std::to_string(i) + ", CONVERT(? USING " + table.buyidCharset +
                ") COLLATE " + table.buyidCollation;
    }
    return text +
           ") SELECT k, first FROM (SELECT k, MIN(k) OVER (PARTITION BY name) AS first "
           "FROM batch) AS classes WHERE first < k ORDER BY k";
}

std::size_t indexIn(const std::string& text, std::size_t count) {
    const std::size_t index = std::stoul(text);
    if (index >= count) throw std::out_of_range("index out of the batch");
    return index;
}

}  // namespace

BatchLookup::BatchLookup(settings::MySqlConnection& connection, const TargetTable& table)
    : connection_(connection), table_(table) {}

LookupResult BatchLookup::lookUp(std::span<const std::string> names) {
    LookupResult result;
    const settings::QueryOutcome found =
        connection_.queryRows(lookupStatement(names.size()), names);
    result.outcome = found.statement;
    if (!found.statement.succeeded) return result;
    result.present.assign(names.size(), false);
    for (const std::vector<std::string>& row : found.rows) {
        result.present[indexIn(row[0], names.size())] = row[1] != "0";
    }
    std::size_t newNames = 0;
    for (const bool present : result.present) newNames += present ? 0 : 1;
    result.covered = names.size();
    if (newNames > 1) {
        const settings::QueryOutcome repeated =
            firstRepeatedNewName(names, result.present, result.covered);
        if (!repeated.statement.succeeded) {
            result.outcome = repeated.statement;
            result.covered = 0;
            result.present.clear();
            return result;
        }
    }
    result.present.resize(result.covered);
    return result;
}

settings::QueryOutcome BatchLookup::firstRepeatedNewName(std::span<const std::string> names,
                                                         const std::vector<bool>& present,
                                                         std::size_t& repeated) {
    settings::QueryOutcome classes =
        connection_.queryRows(repeatedNamesStatement(names.size(), table_), names);
    repeated = names.size();
    // Equality in a collation is an equivalence, so a name depends on an earlier insert exactly
    // when the first name of its class is new: a present first name means they all are.
    for (const std::vector<std::string>& row : classes.rows) {
        const std::size_t index = indexIn(row[0], names.size());
        if (!present[indexIn(row[1], names.size())] && index < repeated) repeated = index;
    }
    return classes;
}

}  // namespace varnel::convert
