#include "dry_run_names.hpp"

#include <algorithm>
#include <bit>

namespace varnel::convert {
namespace {

constexpr std::size_t kNamesPerStatement = 128;

std::string insertStatement(std::size_t count) {
    std::string text = "INSERT INTO " + std::string(DryRunNames::kTable) + " (buyid) VALUES (?)";
    for (std::size_t i = 1; i < count; ++i) text += ", (?)";
    return text;
}

}  // namespace

DryRunNames::DryRunNames(settings::MySqlConnection& connection) : connection_(connection) {
    const std::string table(kTable);
    connection_.runSQL("DROP TEMPORARY TABLE IF EXISTS " + table, {});
    // CREATE ... SELECT copies buyid's definition whatever it is.
    ready_ = connection_
                 .runSQL("CREATE TEMPORARY TABLE " + table +
                             " SELECT buyid FROM furniture_template WHERE 1 = 0",
                         {})
                 .succeeded;
    // An index keeps each lookup short; a column that cannot take one (a long TEXT) still works.
    if (ready_) connection_.runSQL("ALTER TABLE " + table + " ADD KEY (buyid)", {});
}

void DryRunNames::add(std::span<const std::string> names) {
    while (ready_ && !names.empty()) {
        const std::size_t count = std::bit_floor(std::min(names.size(), kNamesPerStatement));
        ready_ = connection_.runSQL(insertStatement(count), names.first(count)).succeeded;
        names = names.subspan(count);
    }
}

}  // namespace varnel::convert
