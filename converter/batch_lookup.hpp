// The lookup of a batch of item names in furniture_template.
#pragma once

#include <cstddef>
#include <span>
#include <string>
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
class BatchLookup {
public:
    BatchLookup(settings::MySqlConnection& connection, const TargetTable& table);

    /// Looks `names` up. More than one name needs the table's buyid character set and collation.
    LookupResult lookUp(std::span<const std::string> names);

private:
    settings::MySqlConnection& connection_;
    const TargetTable& table_;
};

}  // namespace varnel::convert
