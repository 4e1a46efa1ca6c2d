// What a mode needs of furniture_template, checked before its first item.
#pragma once

#include <stdexcept>
#include <string_view>

#include "settings/mod_mysql.hpp"

namespace varnel::convert {

/// What a mode does with furniture_template, and so the columns and rights it needs there.
enum class TableUse {
    convert,     // the run: looks names up and inserts (SELECT, INSERT)
    lookUp,      // the run's dry run: looks names up (SELECT)
    compare,     // --diff, --update --dry-run: reads rows with their id (SELECT)
    update,      // --update: reads, inserts and updates rows (SELECT, INSERT, UPDATE)
    exportRows,  // --export: reads rows with their id (SELECT)
};

/// The connection's database has no furniture_template; what() names the database.
class MissingTableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The table lacks a column the mode uses; what() names the table, the database and each column.
class MissingColumnError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The account may not do what the mode does with the table; what() names the account, the right
/// refused and every right the mode needs, with the GRANT statement that gives them.
class MissingRightError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The rights `use` needs on furniture_template, as a GRANT names them ("SELECT, INSERT").
std::string_view rightsNeeded(TableUse use);

/// Checks, with statements that write nothing, that furniture_template exists in the connection's
/// database, holds every column `use` reads or writes, and that the account holds every right
/// `use` needs there. Throws MissingTableError, MissingColumnError or MissingRightError. What the
/// server cannot tell passes: the mode's own statements then fail as they would.
void checkTargetTable(settings::MySqlConnection& connection, TableUse use);

}  // namespace varnel::convert
