// The lookup of a batch of item names in furniture_template.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch_planner.hpp"
#include "settings/mod_mysql.hpp"

namespace varnel::convert {

/// Which names of a batch the table holds, and how many of the batch's names that answer covers.
struct LookupResult {
    settings::StatementOutcome outcome;  // a failed lookup answers nothing
    /// The leading names the answer holds for. It stops before the first name that equals an
    /// earlier new name of the batch: whether that one is new depends on the earlier insert.
    std::size_t covered = 0;
    std::vector<bool> present;  // one flag per covered name
};

/// Answers "present?" for many names at once, exactly as `WHERE buyid = ?` does for each.
/// The statements are plain SQL of MySQL 5.1 and MariaDB 5.5 (a derived table, GROUP BY,
/// GROUP_CONCAT, EXISTS); a server that still refuses the batch form gets one name at a time.
class BatchLookup {
public:
    BatchLookup(settings::MySqlConnection& connection, const TargetTable& table);

    /// Looks `names` up. More than one name needs the table's buyid character set and collation.
    /// Once the server has refused the batch form as syntax it does not understand, this and
    /// every later lookup covers the first name only, and the refusal is no failure.
    LookupResult lookUp(std::span<const std::string> names);

    /// True once the server refused the batch form: every lookup from now on covers one name.
    bool singleNamesOnly() const noexcept { return singleNamesOnly_; }

    /// From now on a name also counts present when `table` (a plain name, with a column buyid
    /// made like furniture_template's) holds it.
    void alsoCountNamesIn(std::string_view table) { alsoIn_ = table; }

private:
    LookupResult run(std::span<const std::string> names);

    settings::MySqlConnection& connection_;
    const TargetTable& table_;
    bool singleNamesOnly_ = false;
    std::string alsoIn_;
};

}  // namespace varnel::convert
