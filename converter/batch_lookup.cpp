#include "batch_lookup.hpp"

#include <stdexcept>

namespace varnel::convert {
namespace {

// One row per name: its index, whether the table holds it, and the index of the first name of
// the batch equal to it. The names take buyid's own character set and collation, so that
// `buyid = name` and the equality of two names mean what `buyid = ?` means.
std::string lookupStatement(std::size_t count, const TargetTable& table) {
    if (count == 1) return "SELECT 0, EXISTS(SELECT 1 FROM furniture_template WHERE buyid = ?), 0";
    std::string text = "WITH batch (k, name) AS (";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += " UNION ALL ";
        text += "SELECT " + std::to_string(i) + ", CONVERT(? USING " + table.buyidCharset +
                ") COLLATE " + table.buyidCollation;
    }
    return text +
           ") SELECT k, EXISTS(SELECT 1 FROM furniture_template WHERE buyid = batch.name), "
           "MIN(k) OVER (PARTITION BY name) FROM batch";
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
        connection_.queryRows(lookupStatement(names.size(), table_), names);
    result.outcome = found.statement;
    if (!found.statement.succeeded) return result;
    result.present.assign(names.size(), false);
    std::vector<std::size_t> firstEqual(names.size());
    for (const std::vector<std::string>& row : found.rows) {
        const std::size_t index = indexIn(row[0], names.size());
        result.present[index] = row[1] != "0";
        firstEqual[index] = indexIn(row[2], names.size());
    }
    // Equality in a collation is an equivalence, so a name depends on an earlier insert exactly
    // when the first name of its class is new (a present first name means they all are).
    result.covered = names.size();
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::size_t first = firstEqual[index];
        if (first < index && !result.present[first]) {
            result.covered = index;
            break;
        }
    }
    result.present.resize(result.covered);
    return result;
}

}  // namespace varnel::convert
