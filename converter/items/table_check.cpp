/*
 * Finds out whether the connection's account and database can serve a given mode on
 * furniture_template, without changing a row. checkTargetTable probes the table, looks it and its
 * columns up in information_schema, then sends harmless forms of the mode's own statements so that
 * the server tests the rights. The first problem found is thrown as a missing right, table or
 * column, and a normal return means none was found. The helpers above it word the messages, and
 * refuse() asks the server for the account and database it names.
 */
#include "table_check.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "furni_item.hpp"

namespace varnel::convert {
namespace {

using settings::MySqlConnection;
using settings::StatementOutcome;

constexpr std::string_view kTable = "furniture_template";

// The connection's database when it is known to hold no furniture_template; nothing when it
// holds one or the server cannot tell.
std::optional<std::string> databaseWithoutTargetTable(settings::MySqlConnection& connection) {
    const settings::QueryOutcome outcome = connection.queryRows(
        "SELECT DATABASE(), COUNT(*) FROM information_schema.TABLES "
        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'furniture_template'",
        {});
    // Only a clear count of "0" proves the table missing. A failed query or an unexpected number
    // of rows proves nothing, so the caller goes on.
    if (!outcome.statement.succeeded || outcome.rows.size() != 1 || outcome.rows[0][1] != "0")
        return std::nullopt;
    return outcome.rows[0][0];
}

// Refused for want of a right on the table or one of its columns.
bool deniedARight(const StatementOutcome& outcome) {
    // Other failures, such as an unknown table, are not refusals and are left to the checks that
    // follow.
    return !outcome.succeeded && (outcome.nativeCode == 1142 || outcome.nativeCode == 1143);
}

// The modes that also need the id column, which is not among kFurniColumns because no item file or
// folder name fills it.
bool readsId(TableUse use) {
    return use == TableUse::compare || use == TableUse::update || use == TableUse::exportRows;
}

std::string_view modeName(TableUse use) {
    switch (use) {
        case TableUse::convert:
            return "the conversion";
        case TableUse::lookUp:
            return "a dry run";
        case TableUse::compare:
            return "--diff (and --update --dry-run)";
        case TableUse::update:
            return "--update";
        case TableUse::exportRows:
            break;
    }
    return "--export";
}

// `names` separated by ", ".
std::string joined(const std::vector<std::string_view>& names) {
    std::string text;
    for (const std::string_view name : names)
        text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

// MySQL column names ignore case, so a table with "ISS" satisfies "iss". Only ASCII letters are
// folded, which is enough for the names compared here.
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// "'user'@'host'" for the account the server logged the connection in as.
std::string accountOf(MySqlConnection& connection) {
    const settings::QueryOutcome found = connection.queryRows("SELECT CURRENT_USER()", {});
    // The account only serves the message, so a failed lookup gives a vague wording and the
    // refusal is still reported.
    if (!found.statement.succeeded || found.rows.size() != 1 || found.rows[0].empty())
        return "of the settings file";
    const std::string& account = found.rows[0][0];
    // A user name may contain "@" but a host name may not, so the last one splits them:
    // a@b@localhost becomes 'a@b'@'localhost'.
    const std::size_t at = account.rfind('@');
    if (at == std::string::npos) return "'" + account + "'";
    return "'" + account.substr(0, at) + "'@'" + account.substr(at + 1) + "'";
}

std::string databaseOf(MySqlConnection& connection) {
    const settings::QueryOutcome found = connection.queryRows("SELECT DATABASE()", {});
    return found.statement.succeeded && found.rows.size() == 1 && !found.rows[0].empty()
               ? found.rows[0][0]
               : std::string();
}

[[noreturn]] void refuse(MySqlConnection& connection, TableUse use, std::string_view right,
                         const StatementOutcome& refusal) {
    const std::string account = accountOf(connection);
    const std::string database = databaseOf(connection);
    std::string quoted;  // the database's name as an identifier
    // Inside a backquoted identifier a backquote is written twice, so that the GRANT statement in
    // the message can be used as it stands.
    for (const char c : database) quoted += c == '`' ? "``" : std::string(1, c);
    throw MissingRightError(
        "the account " + account + " does not hold the right " + std::string(right) +
        " on the table " + std::string(kTable) + " of the database \"" + database + "\", and " +
        std::string(modeName(use)) + " needs " + std::string(rightsNeeded(use)) + " there (GRANT " +
        std::string(rightsNeeded(use)) + " ON `" + quoted + "`." + std::string(kTable) + " TO " +
        account + "); nothing was written. The server said: " + refusal.errorMessage);
}

}  // namespace

// The text appears both in the sentence and in the GRANT statement that refuse() builds, so it
// must remain a valid list of MySQL privileges.
std::string_view rightsNeeded(TableUse use) {
    switch (use) {
        case TableUse::convert:
            return "SELECT, INSERT";
        case TableUse::update:
            return "SELECT, INSERT, UPDATE";
        case TableUse::lookUp:
        case TableUse::compare:
        case TableUse::exportRows:
            break;
    }
    return "SELECT";
}

void checkTargetTable(MySqlConnection& connection, TableUse use) {
    // An account without any right on the table does not see it in information_schema.
    const StatementOutcome seen =
        connection.queryRows("SELECT 1 FROM furniture_template WHERE 1 = 0", {}).statement;
    // Tested before the information_schema lookup, which would otherwise report a table the
    // account merely cannot see as missing.
    if (deniedARight(seen)) refuse(connection, use, "SELECT", seen);
    if (const std::optional<std::string> database = databaseWithoutTargetTable(connection))
        throw MissingTableError("the database \"" + *database + "\" has no table " +
                                std::string(kTable));

    std::vector<std::string_view> used(kFurniColumns.begin(), kFurniColumns.end());
    // For --update the list then starts "id, cust, height" and has twelve names.
    if (readsId(use)) used.insert(used.begin(), "id");
    const settings::QueryOutcome columns = connection.queryRows(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'furniture_template'",
        {});
    // A failed or empty listing does not show which columns exist, so no column is called missing
    // on its account.
    if (columns.statement.succeeded && !columns.rows.empty()) {
        std::vector<std::string_view> missing;
        for (const std::string_view column : used) {
            const bool held = std::any_of(
                columns.rows.begin(), columns.rows.end(),
                [&](const auto& row) { return !row.empty() && sameName(row[0], column); });
            if (!held) missing.push_back(column);
        }
        if (!missing.empty()) {
            throw MissingColumnError("the table " + std::string(kTable) + " of the database \"" +
                                     databaseOf(connection) + "\" has no column" +
                                     (missing.size() > 1 ? "s " : " ") + joined(missing) + "; " +
                                     std::string(modeName(use)) + " needs the columns " +
                                     joined(used) + "; nothing was written");
        }
    }

    // Each statement names every column the mode uses and matches no row: the server checks the
    // rights, and nothing is read or written.
    const StatementOutcome read =
        connection.queryRows("SELECT " + joined(used) + " FROM furniture_template WHERE 1 = 0", {})
            .statement;
    // The first probe named no column; this one also catches an account whose SELECT right covers
    // only some of them.
    if (deniedARight(read)) refuse(connection, use, "SELECT", read);
    // Modes that only read end here, so they never ask for a right to write.
    if (use != TableUse::convert && use != TableUse::update) return;
    std::string columnsWritten, assignments;
    for (const std::string_view column : kFurniColumns) {
        columnsWritten += (columnsWritten.empty() ? "" : ", ") + std::string(column);
        // The UPDATE probe sets ten columns to themselves, as in "cust = cust, height = height".
        // buyid is left out, so no UPDATE right on it is demanded, but the INSERT probe does name
        // it.
        if (column == "buyid") continue;
        assignments +=
            (assignments.empty() ? "" : ", ") + std::string(column) + " = " + std::string(column);
    }
    // Selecting from the table itself with a false condition supplies no rows to insert, yet needs
    // the INSERT right on all eleven columns.
    const StatementOutcome insert =
        connection.runSQL("INSERT INTO furniture_template (" + columnsWritten + ") SELECT " +
                              columnsWritten + " FROM furniture_template WHERE 1 = 0",
                          {});
    if (deniedARight(insert)) refuse(connection, use, "INSERT", insert);
    if (use != TableUse::update) return;
    const StatementOutcome update =
        connection.runSQL("UPDATE furniture_template SET " + assignments + " WHERE 1 = 0", {});
    // An account lacking both rights is refused at INSERT already, but that message lists every
    // right the mode needs.
    if (deniedARight(update)) refuse(connection, use, "UPDATE", update);
}

}  // namespace varnel::convert
