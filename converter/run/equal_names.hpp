// Which item names are equal under buyid's collation, found with SELECT alone.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "batch_planner.hpp"
#include "settings/mod_mysql.hpp"

namespace varnel::convert {

/// The classes of names that buyid's collation holds equal, as `buyid = ?` compares them.
struct EqualNames {
    settings::StatementOutcome outcome;  // a failure answers nothing
    /// One entry per name: the index of the first name of the list equal to it (its own when no
    /// earlier name is).
    std::vector<std::size_t> firstEqual;
};

/// Asks the server for each name's sort key under buyid's character set and collation
/// (WEIGHT_STRING, with the trailing blanks a PAD SPACE collation ignores left out) and groups
/// the names by key; needs no right but SELECT and writes nothing. A table whose buyid is no
/// text column in the connection's character set (`table` gives no collation) has its names
/// compared byte for byte. A server that refuses many names in one statement gets one a
/// statement; one that lacks WEIGHT_STRING (MySQL 5.5, MariaDB 10.0.4 and older) has each group
/// of names compared with each other group, the server's `=` deciding.
EqualNames findEqualNames(settings::MySqlConnection& connection, const TargetTable& table,
                          std::span<const std::string> names);

}  // namespace varnel::convert
