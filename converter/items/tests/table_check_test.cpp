// Every mode checks furniture_template's columns and its account's rights before the first item,
// against the sandbox server, each mode logged in as an account of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/export_run.hpp"
#include "item_tree.hpp"
#include "items/table_check.hpp"
#include "run/conversion_run.hpp"
#include "sandbox.hpp"
#include "sync/tree_sync.hpp"
#include "test_database.hpp"

namespace varnel::convert {
namespace {

namespace fs = std::filesystem;
using testing::QuietProgress;
using testing::TempFolder;
using testing::typicalItem;
using testing::writeBytes;
using testing::writeItem;
using Rows = std::vector<std::vector<std::string>>;

// run and dryRun share runConversion(), and diff, updateDryRun and update share runSync(); the
// options set in runMode() are what tells them apart.
enum class Mode { run, dryRun, diff, updateDryRun, update, exportRows };

// Gives the mode's words for a failure trace. exportRows leaves the switch by break, so the last
// return also gives every path a value.
const char* nameOf(Mode mode) {
    switch (mode) {
        case Mode::run:
            return "run";
        case Mode::dryRun:
            return "dry run";
        case Mode::diff:
            return "diff";
        case Mode::updateDryRun:
            return "update dry run";
        case Mode::update:
            return "update";
        case Mode::exportRows:
            break;
    }
    return "export";
}

// A table holding items 1 (changed since) and 2, a tree holding 1, 2 and the new item 3.
class TableCheck : public ::testing::Test {
protected:
    // The order matters: items 1 and 2 are converted first, and only then is 1 changed and 3
    // added, so that the tree is ahead of the table by one changed and one new item.
    void SetUp() override {
        server_ = varnel::testing::sandboxServer();
        database_ = varnel::testing::createScratchDatabase(
            server_, varnel::testing::testDatabaseName("check"));
        for (const char* name : {"1", "2"}) writeItem(root_.path(), name, typicalItem(name));
        // This account serves only to fill the table. Its suffix _w cannot meet the numbers that
        // useAccount() appends.
        const varnel::testing::SandboxServer writer =
            varnel::testing::createAccount(server_, database_, database_ + "_w", "SELECT, INSERT");
        varnel::testing::writeConfigurationIni(settingsFile(), writer, database_);
        QuietProgress progress;
        // A fatal failure here keeps the test body from running, so no refusal is judged against a
        // table that was never filled.
        ASSERT_EQ(runConversion(root_.text(), settingsFile().string(), progress).added, 2);
        // Row 1 keeps the old name, which leaves an update something to write if it is not
        // stopped.
        writeBytes(root_.path() / "1" / "name.txt", "renamed");
        writeItem(root_.path(), "3", typicalItem("3"));
    }

    fs::path settingsFile() const { return workspace_.path() / "configuration.ini"; }
    // The fixture never creates this folder, so finding it after a mode has run means that an
    // export began to write.
    fs::path exportFolder() const { return workspace_.path() / "export"; }

    // Logs the next mode in as an account holding exactly `rights` on furniture_template.
    varnel::testing::SandboxServer useAccount(const std::string& rights) {
        // The counter goes up before it is used (_1, _2, and so on), so each call makes a new
        // account and no right is left over from the case before.
        const varnel::testing::SandboxServer account = varnel::testing::createAccount(
            server_, database_, database_ + "_" + std::to_string(++accounts_), rights);
        // Overwrites the settings of the account before; runMode() passes this same file on.
        varnel::testing::writeConfigurationIni(settingsFile(), account, database_);
        return account;
    }

    // Runs `mode` as the command does; the exception it ends with, if any, goes to the caller.
    void runMode(Mode mode) {
        QuietProgress progress;
        const std::string settings = settingsFile().string();
        switch (mode) {
            case Mode::run:
            case Mode::dryRun: {
                RunOptions options;
                // The only difference between the two modes. requireTargetTable is set for both,
                // unlike in the calls that stand for the window, which pass no options.
                options.dryRun = mode == Mode::dryRun;
                options.requireTargetTable = true;
                runConversion(root_.text(), settings, progress, options);
                return;
            }
            case Mode::diff:
            case Mode::updateDryRun:
            case Mode::update:
                // The two flags are filled by position: diff gives {false, false}, updateDryRun
                // {true, true} and update {true, false}.
                runSync(root_.text(), settings, progress,
                        SyncOptions{mode != Mode::diff, mode == Mode::updateDryRun});
                return;
            case Mode::exportRows:
                exportTable(exportFolder().string(), settings, progress, {});
                return;
        }
    }

    // Reads through server_ and not through the account under test, so it also works while that
    // account lacks SELECT. The order by id lets two results be compared with ==.
    Rows rows() const {
        return varnel::testing::queryRows(server_, database_,
                                          "SELECT * FROM furniture_template ORDER BY id");
    }

    // The settings file and the export folder live apart from the item tree in root_, so that
    // neither becomes part of the tree being converted.
    TempFolder workspace_;
    TempFolder root_;
    varnel::testing::SandboxServer server_;
    std::string database_;
    int accounts_ = 0;
};

// Without one of the rights its job needs, each mode stops before anything is written, and its
// one message names the account, the right refused and every right the mode needs.
TEST_F(TableCheck, AModeWithoutOneOfItsRightsStopsBeforeWritingAndSaysWhatItNeeds) {
    struct Case {
        Mode mode;
        std::string held;
        std::string refused;
        std::string needed;
    };
    // For run and update, each case holds all the needed rights but one. The modes that only read
    // hold nothing but write rights, which shows that those do not stand in for SELECT.
    const std::vector<Case> cases = {
        {Mode::run, "SELECT", "INSERT", "SELECT, INSERT"},
        {Mode::run, "INSERT", "SELECT", "SELECT, INSERT"},
        {Mode::dryRun, "INSERT", "SELECT", "SELECT"},
        {Mode::diff, "INSERT, UPDATE", "SELECT", "SELECT"},
        {Mode::updateDryRun, "UPDATE", "SELECT", "SELECT"},
        {Mode::update, "SELECT, INSERT", "UPDATE", "SELECT, INSERT, UPDATE"},
        {Mode::update, "SELECT, UPDATE", "INSERT", "SELECT, INSERT, UPDATE"},
        {Mode::exportRows, "INSERT", "SELECT", "SELECT"},
    };
    // Taken once for all cases: no case may change the table, so each is compared with the same
    // rows.
    const Rows before = rows();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.mode)) + " holding " + c.held);
        const varnel::testing::SandboxServer account = useAccount(c.held);
        try {
            runMode(c.mode);
            // Reached only when the mode returned normally. The failure is not fatal, so the
            // checks below and the remaining cases still run; an exception of another type leaves
            // the test and fails it.
            ADD_FAILURE() << "no refusal";
        } catch (const MissingRightError& error) {
            const std::string message = error.what();
            // The pattern stops after the quote that opens the host, so the user name must match
            // in full while the host is left open.
            EXPECT_NE(message.find("the account '" + account.user + "'@'"), std::string::npos)
                << message;
            EXPECT_NE(message.find("the right " + c.refused + " on the table furniture_template"),
                      std::string::npos)
                << message;
            // For update holding "SELECT, INSERT" this looks for "needs SELECT, INSERT, UPDATE
            // there (GRANT SELECT, INSERT, UPDATE ON" and so on: the full list, not just the right
            // refused.
            EXPECT_NE(message.find("needs " + c.needed + " there (GRANT " + c.needed + " ON `" +
                                   database_ + "`.furniture_template TO '" + account.user + "'@'"),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find("nothing was written"), std::string::npos) << message;
        }
        EXPECT_EQ(rows(), before);
        EXPECT_FALSE(fs::exists(exportFolder()));
    }
}

// A table without a column that a mode uses stops it before the first item, naming the column;
// the run's window alone goes on as before, failing every item.
TEST_F(TableCheck, ATableWithoutAColumnStopsEveryModeNamingTheColumn) {
    struct Case {
        Mode mode;
        std::string rights;
    };
    // Each mode holds exactly the rights listed as needed in the test above, so that the missing
    // column is the one thing left to stop it.
    const std::vector<Case> cases = {
        {Mode::run, "SELECT, INSERT"},
        {Mode::dryRun, "SELECT"},
        {Mode::diff, "SELECT"},
        {Mode::updateDryRun, "SELECT"},
        {Mode::update, "SELECT, INSERT, UPDATE"},
        {Mode::exportRows, "SELECT"},
    };
    for (const char* column : {"stack", "cust"}) {
        // The copy is made before the column is dropped, because the values of that column could
        // not be brought back afterwards. LIKE takes over the column definitions and indexes, the
        // INSERT the rows.
        varnel::testing::queryRows(server_, database_,
                                   "CREATE TABLE IF NOT EXISTS saved LIKE furniture_template; "
                                   "DELETE FROM saved; "
                                   "INSERT INTO saved SELECT * FROM furniture_template; "
                                   "ALTER TABLE furniture_template DROP COLUMN " +
                                       std::string(column));
        // Taken after the drop: rows() selects every column, so an earlier result would be one
        // column wider and could not be equal.
        const Rows before = rows();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(nameOf(c.mode)) + " without " + column);
            useAccount(c.rights);
            try {
                runMode(c.mode);
                ADD_FAILURE() << "no refusal";
            } catch (const MissingColumnError& error) {
                const std::string message = error.what();
                // The semicolon closes the pattern, so a longer column name that merely begins
                // with this one does not match.
                EXPECT_NE(message.find("the table furniture_template of the database \"" +
                                       database_ + "\" has no column " + column + ";"),
                          std::string::npos)
                    << message;
            }
            EXPECT_EQ(rows(), before);
            EXPECT_FALSE(fs::exists(exportFolder()));
        }
        // The same rights as for run, but without requireTargetTable. Items 1 and 2 already have
        // rows and are skipped, although 1 was renamed; item 3 is the only one to insert, and it
        // fails.
        useAccount("SELECT, INSERT");
        QuietProgress progress;
        const RunSummary window = runConversion(root_.text(), settingsFile().string(), progress);
        EXPECT_EQ(window.skipped, 2);
        EXPECT_EQ(window.failed, 1);
        EXPECT_EQ(rows(), before);
        // Gives the next round a table with all its columns. The DROP has to come first, as a
        // table cannot be renamed to a name in use; the rename also frees the name saved.
        varnel::testing::queryRows(server_, database_,
                                   "DROP TABLE furniture_template; "
                                   "RENAME TABLE saved TO furniture_template");
    }

    // An export reads id too.
    varnel::testing::queryRows(server_, database_,
                               "ALTER TABLE furniture_template DROP PRIMARY KEY, DROP COLUMN id");
    // This comes last because the table is not restored after it. rows() orders by id and cannot
    // be used any more, so only the export folder is checked.
    useAccount("SELECT");
    EXPECT_THROW(runMode(Mode::exportRows), MissingColumnError);
    EXPECT_FALSE(fs::exists(exportFolder()));
}

}  // namespace
}  // namespace varnel::convert
