// The built varnel-convert program, run as a child process against the sandbox server; built a
// second time (VARNEL_CONVERT_UNDER_WINE) for varnel-convert.exe under Wine, which must give the
// same output and statuses. Only the runs on a pseudo-terminal stay with the Linux program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_run.hpp"

namespace {

using varnel::convert::testing::writeBytes;

// Judges a command-line converter from the outside: by its exit status, its two output streams,
// the rows left in the MySQL table and the files left on disk. Most tests use the ConvertProgram
// fixture, whose folder_, server_ and database_ stand for one main folder with three items and one
// database, prepared before the run that is judged. run() and runProgram() return the Finished
// result, while ProgramRun leaves the child working so that a test can poll the server, send a
// signal and then call finish(). In some tables of cases a later case counts on rows or files that
// an earlier one left. The help tests need no database and run in an empty folder.
constexpr std::string_view kThreeAdded =
    "Conversion finished, 3 of the in total 3 folders have been added to the MySQL table "
    "'furniture_template'\n";

// The same command is run twice on one database: the first run inserts, the second must recognise
// all three items by what is already stored. The account is asked for with SELECT and INSERT
// alone, so a plain run must not come to need UPDATE or DELETE.
TEST_F(ConvertProgram, AFirstRunAddsEveryItemAndASecondRunSkipsThem) {
    useAccount("SELECT, INSERT");
    const Finished first = run();
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, kThreeAdded);
    EXPECT_EQ(first.err, "");  // standard error is no terminal: no progress
    // The names keep the CR LF that ends the text in the item files: the converter stores it and
    // does not trim it. Ordering by id also checks that the items were inserted in the order 101,
    // 102, 103.
    const Rows added = {
        {"101", "Chair 101\r\n"}, {"102", "Chair 102\r\n"}, {"103", "Chair 103\r\n"}};
    EXPECT_EQ(rows("SELECT buyid, name FROM furniture_template ORDER BY id"), added);

    const Finished second = run();
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out,
              "Conversion finished, 0 of the in total 3 folders have been added to the MySQL table "
              "'furniture_template', 3 of them already existed and have been skipped.\n");
    EXPECT_EQ(second.err, "");
    // Comparing with the same rows again shows that the second run neither doubled an item nor
    // changed one, which its printed counts alone would not prove.
    EXPECT_EQ(rows("SELECT buyid, name FROM furniture_template ORDER BY id"), added);
}

// Paths outside ASCII reach the file system whole, in every check the command makes before the
// run: a settings file and an item root in a folder "Größe" are found, an empty root there is
// refused, and a settings file that is truly missing is still named.
TEST_F(ConvertProgram, PathsOutsideAsciiAreCheckedAsTheyAre) {
    // The literal is split before the "e" because a hexadecimal escape takes in every hex digit
    // that follows: "\x9Fe" would be read as one escape with a value too large for a char. C3 B6
    // is "ö" and C3 9F is "ß" in UTF-8.
    const std::string folder =
        "Gr\xC3\xB6\xC3\x9F"
        "e";
    // This creates "Größe" as well as the empty "leer" in it, so it must come before the copy and
    // the rename below, which need the parent folder to exist.
    fs::create_directories(folder_.path() / folder / "leer");
    fs::copy_file(settingsFile(), folder_.path() / folder / "configuration.ini");
    // Moving the item folder, rather than copying it, leaves nothing at its old place, so the
    // cases can find the items through the path given with -i but not at the old one.
    fs::rename(items(), folder_.path() / folder / "buy_furni");
    const std::string settings = folder + "/configuration.ini";
    const std::string root = folder + "/buy_furni";
    const std::string noSubFolders =
        "varnel-convert: Sorry, but are you sure that this folder contains all your buy_furni "
        "files?\nvarnel-convert: the folder \"" +
        folder +
        "/leer\" has no sub-folders; give the item folder, which holds one sub-folder per "
        "item\n";
    // Here out is compared exactly, while err goes through matches(), so that a trailing "..." can
    // stand for text that is not fixed.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out, err;
    };
    // The order counts: the first case adds the three rows that let --diff report 3 unchanged. The
    // remaining cases must stop before they write, or the row count after the loop would differ.
    const std::vector<Case> cases = {
        {{"-s", settings, "-i", root}, 0, std::string(kThreeAdded), ""},
        {{"--diff", "-s", settings, "-i", root},
         0,
         "In step: 0 new, 0 changed, 3 unchanged of the 3 folders.\n",
         ""},
        {{"-s", settings, "-i", folder + "/leer"}, 2, "", noSubFolders},
        {{"--update", "-s", settings, "-i", folder + "/leer"}, 2, "", noSubFolders},
        {{"--dry-run", "-s", folder + "/missing.ini", "-i", root},
         1,
         "",
         "varnel-convert: the settings file \"" + folder + "/missing.ini\" does not exist\n..."},
    };
    for (const Case& c : cases) {
        const Finished finished = run(c.arguments);
        // The first and the last argument are enough to tell the cases apart in a failure message.
        EXPECT_EQ(finished.status, c.status) << c.arguments[0] << " " << c.arguments.back();
        EXPECT_EQ(finished.out, c.out) << c.arguments[0] << " " << c.arguments.back();
        EXPECT_TRUE(matches(finished.err, c.err)) << finished.err;
    }
    // Three rows from the first case and none from the others: neither the refused --update nor
    // the refused --dry-run touched the table.
    EXPECT_EQ(rowCount(), 3);
}

// One table of command lines, each run against a database of its own. A case fixes the rows
// before, the arguments, the status, both streams and the rows after, so a change in the wording
// of a message has to be made here too.
TEST_F(ConvertProgram, EachOutcomeHasItsOutputExitStatusAndRows) {
    // Beside buy_furni: a tree whose second item the server refuses (cust holds 65,535 bytes),
    // and a settings file with a wrong password.
    writeItem(folder_.path() / "refusing", "201", typicalItem("201"));
    auto tooLong = typicalItem("202");
    // 70,000 bytes are 4,465 more than the column holds, so the insert of 202 fails while 201 from
    // the same tree is stored: 1 of 2 added, exit status 3.
    tooLong["cust.txt"] = std::string(70000, 'c');
    writeItem(folder_.path() / "refusing", "202", tooLong);
    // The process ID makes this a text that ordinary output will not contain by chance, so the
    // search for it after each run means something.
    const std::string wrongPassword = "Wr0ng-pa55word-" + std::to_string(::getpid());
    // A copy, so that server_ keeps the working password for the test's own queries. Host, port
    // and user stay the same, which lets the expected message use the same placeholders.
    varnel::testing::SandboxServer wrong = server_;
    wrong.password = wrongPassword;
    // Nothing listens on port 1: the connection is refused.
    varnel::testing::SandboxServer refused = server_;
    refused.port = 1;

    // With 102 already in the table, 101 and 103 are new: 2 of 3 would be added and 1 exists. With
    // --list the new names come before this text, and -q leaves the names alone.
    const std::string dryRunText =
        "Dry run, nothing was written: 2 of the in total 3 folders would be added to the MySQL "
        "table 'furniture_template', 1 of them already exist.\n";
    // Expected on standard output in a normal run but on standard error with -q: quiet drops the
    // summary of a success, not the report of a failure.
    const std::string refusedText =
        "Conversion finished, 1 of the in total 2 folders have been added to the MySQL table "
        "'furniture_template'\n1 of them could not be added. The first error was: ...";
    // The members with a default value stand last, so that an entry can leave them out; one that
    // needs only the folder must still give an empty setup before it.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> present;  // in the table before the run
        int status;
        std::string out, err;    // exactly, or as matches() reads "..." and "{...}"
        // The order is that of the table, not of the folders: with 102 present beforehand, a run
        // that adds the other two gives 102, 101, 103.
        Rows buyids;             // in the table after the run
        std::string setup = {};  // SQL run before; one that drops the table skips the row check
        std::string in = {};     // the folder it runs in, below the server's main folder
    };
    fs::create_directory(folder_.path() / "empty");
    fs::create_directory(folder_.path() / "elsewhere");
    writeItem(folder_.path() / "odd", "301", typicalItem("301"));
    // Two folders that hold no item files. They count in the total of 3 but are reported as
    // failures, so the run over "odd" adds 301 alone and ends with status 3.
    fs::create_directories(folder_.path() / "odd/.svn");
    fs::create_directories(folder_.path() / "odd/lost+found");
    // This file can be read but has no [SQL] section, which has to give another message than a
    // file that does not exist.
    std::ofstream(folder_.path() / "nosql.ini") << "[Game]\nserver=127.0.0.1\n";
    // Names outside ASCII, in the arguments, the folders and the output.
    writeItem(folder_.path() / "Möbel €", "ä1", typicalItem("ä1"));
    writeItem(folder_.path() / "Möbel €", "日本", typicalItem("日本"));
    // In this table status 1 goes with the settings file or the database, 2 with the item folder
    // or with a start in the wrong folder, 3 with items that were or would be left out, and 64
    // with a command line that is not understood.
    const std::vector<Case> cases = {
        {{"-q"}, {}, 0, "", "", {{"101"}, {"102"}, {"103"}}},
        {{"--items", "buy_furni/", "--settings", "local/settings/configuration.ini"},
         {"102"},
         0,
         "Conversion finished, 2 of the in total 3 folders have been added to the MySQL table "
         "'furniture_template', 1 of them already existed and have been skipped.\n",
         "",
         {{"102"}, {"101"}, {"103"}}},
        {{"--dry-run"}, {"102"}, 0, dryRunText, "", {{"102"}}},
        {{"--dry-run", "--list"}, {"102"}, 0, "101\n103\n" + dryRunText, "", {{"102"}}},
        {{"--dry-run", "--list", "-q"}, {"102"}, 0, "101\n103\n", "", {{"102"}}},
        {{"-i", "refusing"}, {}, 3, refusedText, "", {{"201"}}},
        {{"-q", "-i", "refusing"}, {}, 3, "", refusedText, {{"201"}}},
        {{"-s", "wrong.ini"},
         {},
         1,
         "",
         "varnel-convert: the connection to the MySQL database failed (settings file "
         "\"wrong.ini\": host \"{host}\", port \"{port}\", database \"{db}\", user "
         "\"{user}\"): ...",
         {}},
        {{"-s", "nowhere.ini"},
         {},
         1,
         "",
         "varnel-convert: the settings file \"nowhere.ini\" does not exist\n"
         "varnel-convert: the connection to the MySQL database failed (settings file "
         "\"nowhere.ini\": host \"\", port \"\", database \"\", user \"\"): ...",
         {}},
        {{"-s", "nosql.ini", "--json"},
         {},
         1,
         "{\"exitStatus\":1,\"error\":\"the settings file \\\"nosql.ini\\\" has no [SQL] "
         "section\\nthe connection to the MySQL database failed (settings file "
         "\\\"nosql.ini\\\": host ...",
         "varnel-convert: the settings file \"nosql.ini\" has no [SQL] section\n...",
         {}},
        {{"-i", "missing"},
         {},
         2,
         "",
         "varnel-convert: the folder \"missing\" could not be listed: No such file or directory\n",
         {}},
        {{"-i", "Möbel €"},
         {},
         0,
         "Conversion finished, 2 of the in total 2 folders have been added to the MySQL table "
         "'furniture_template'\n",
         "",
         {{"ä1"}, {"日本"}}},
        {{"--dry-run", "--list", "-q", "-i", "Möbel €"}, {}, 0, "ä1\n日本\n", "", {}},
        {{"-i", "fehlt-ö"},
         {},
         2,
         "",
         "varnel-convert: the folder \"fehlt-ö\" could not be listed: No such file or "
         "directory\n",
         {}},
        {{"-i", "missing", "--json"},
         {},
         2,
         "{\"exitStatus\":2,\"error\":\"the folder \\\"missing\\\" could not be listed: No such "
         "file or directory\"}\n",
         "varnel-convert: the folder \"missing\" could not be listed: No such file or directory\n",
         {}},
        {{"-i", "empty"},
         {},
         2,
         "",
         "varnel-convert: Sorry, but are you sure that this folder contains all your buy_furni "
         "files?\nvarnel-convert: the folder \"empty\" has no sub-folders; give the item folder, "
         "which holds one sub-folder per item\n",
         {}},
        {{"--diff", "-i", "empty", "--json"},
         {},
         2,
         "{\"exitStatus\":2,\"error\":\"Sorry, but are you sure that this folder contains all "
         "your buy_furni files?\\nthe folder \\\"empty\\\" has no sub-folders; give the item "
         "folder, which holds one sub-folder per item\"}\n",
         "varnel-convert: Sorry, but are you sure that this folder contains all your buy_furni "
         "files?\nvarnel-convert: the folder \"empty\" has no sub-folders; give the item folder, "
         "which holds one sub-folder per item\n",
         {}},
        {{},
         {},
         1,
         "",
         "varnel-convert: the database \"{db}\" has no table furniture_template; nothing was "
         "converted. Create it with the statement in {schema}, for example: mariadb -u USER -p "
         "DATABASE < {schema}\n",
         {},
         "DROP TABLE furniture_template"},
        {{"-i", "odd"},
         {},
         3,
         "Conversion finished, 1 of the in total 3 folders have been added to the MySQL table "
         "'furniture_template'\n2 of them could not be added. The first error was: the folder "
         "\".svn\" holds none of the ten item files (...",
         "varnel-convert: 2 folders hold none of the item files, so they are no items and were "
         "not written: \".svn\", \"lost+found\"\n",
         {{"301"}}},
        {{"-i", "odd", "--dry-run"},
         {},
         3,
         "Dry run, nothing was written: 1 of the in total 3 folders would be added to the MySQL "
         "table 'furniture_template'\n2 of them would not be added. The first error was: the "
         "folder \".svn\" holds none of the ten item files (...",
         "varnel-convert: 2 folders hold none of the item files, so they are no items and were "
         "not written: \".svn\", \"lost+found\"\n",
         {}},
        {{"--list"},
         {},
         64,
         "",
         "varnel-convert: --list requires --dry-run\nRun with --help for more information.\n",
         {}},
        {{"surplus"},
         {},
         64,
         "",
         "varnel-convert: The following argument was not expected: surplus\nRun with --help for "
         "more information.\n",
         {}},
        // A folder or a file given without its option.
        {{"buy_furni"},
         {},
         64,
         "",
         "varnel-convert: The following argument was not expected: buy_furni\nvarnel-convert: did "
         "you mean -i buy_furni (the item folder)?\nRun with --help for more information.\n",
         {}},
        {{"-q", "Möbel €"},
         {},
         64,
         "",
         "varnel-convert: The following argument was not expected: Möbel €\nvarnel-convert: did "
         "you mean -i \"Möbel €\" (the item folder)?\nRun with --help for more information.\n",
         {}},
        {{"-i", "buy_furni", "wrong.ini"},
         {},
         64,
         "",
         "varnel-convert: The following argument was not expected: wrong.ini\nvarnel-convert: did "
         "you mean -s wrong.ini (the settings file)?\nRun with --help for more information.\n",
         {}},
        {{"-s", "refused.ini"},
         {},
         1,
         "",
         "varnel-convert: the connection to the MySQL database failed (settings file "
         "\"refused.ini\": host \"{host}\", port \"1\", database \"{db}\", user \"{user}\"): "
         "{...}\nvarnel-convert: is the MySQL server running, and listening on "
         "host \"{host}\" and port \"1\"?\n",
         {}},
        // Run outside the server's main folder: one message, and no connection is tried.
        {{},
         {},
         2,
         "",
         "varnel-convert: neither the settings file \"./local/settings/configuration.ini\" nor "
         "the item folder \"./buy_furni/\" is in the current folder: run varnel-convert from the "
         "server's main folder, which holds both, or give their paths with -s FILE and -i DIR\n",
         {},
         "",
         "elsewhere"},
        {{"--update", "--json"},
         {},
         2,
         "{\"exitStatus\":2,\"error\":\"neither the settings file "
         "\\\"./local/settings/configuration.ini\\\" nor the item folder \\\"./buy_furni/\\\" is "
         "in "
         "the current folder: run varnel-convert from the server's main folder, which holds both, "
         "or give their paths with -s FILE and -i DIR\"}\n",
         "varnel-convert: neither the settings file \"./local/settings/configuration.ini\" nor "
         "the item folder \"./buy_furni/\" is in the current folder: run varnel-convert from the "
         "server's main folder, which holds both, or give their paths with -s FILE and -i DIR\n",
         {},
         "",
         "elsewhere"},
    };
    // The loop runs by index because the number names the case's database and its label. With a
    // fresh database for each case, neither the rows nor the DROP TABLE of one case can reach the
    // next.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string label = "case " + std::to_string(i) + ":";
        for (const std::string& argument : c.arguments) label += " " + argument;
        freshDatabase("_" + std::to_string(i));
        // Both files are written anew in each turn, after freshDatabase, because they carry
        // database_, and the expected messages are filled in from the same member.
        varnel::testing::writeConfigurationIni(folder_.path() / "wrong.ini", wrong, database_);
        varnel::testing::writeConfigurationIni(folder_.path() / "refused.ini", refused, database_);
        insertPresent(c.present);
        // Run after insertPresent, since a setup that drops the table would leave nowhere to
        // insert. rows() serves here to execute a statement, and its result is not used.
        if (!c.setup.empty()) rows(c.setup);
        // Puts this run's real values into an expected text. It takes the text by value, so the
        // case itself stays unchanged. "{...}" is not among the names, so it is left standing for
        // matches() to read.
        const auto filled = [&](std::string text) {
            for (const auto& [name, value] :
                 {std::pair<std::string, std::string>{"{db}", database_},
                  {"{port}", std::to_string(server_.port)},
                  {"{host}", server_.host},
                  {"{user}", server_.user},
                  {"{schema}", installedSchemaFile()}}) {
                // Each search starts again from the beginning until the name is gone, so a name
                // that occurs twice, as {schema} does, is replaced twice. The loop ends because no
                // value contains its own placeholder.
                for (std::size_t at; (at = text.find(name)) != std::string::npos;)
                    text.replace(at, name.size(), value);
            }
            return text;
        };

        // An empty c.in joined to the path still names the main folder itself, so only the cases
        // that set it run elsewhere.
        const Finished finished = runProgram(folder_.path() / c.in, c.arguments);
        EXPECT_EQ(finished.status, c.status) << label;
        EXPECT_TRUE(matches(finished.out, filled(c.out))) << label << "\n" << finished.out;
        EXPECT_TRUE(matches(finished.err, filled(c.err))) << label << "\n" << finished.err;
        // After DROP TABLE there is nothing to query, and the row check would fail for a reason
        // that has nothing to do with the program.
        if (c.setup.find("DROP TABLE") == std::string::npos) {
            EXPECT_EQ(rows(), c.buyids) << label;
        }
        // Both passwords are looked for in both streams of each case, not just where the login
        // fails: the working one must not show up in a message either.
        for (const std::string& secret : {server_.password, wrongPassword}) {
            EXPECT_EQ((finished.out + finished.err).find(secret), std::string::npos) << label;
        }
    }
}

#if !VARNEL_CONVERT_UNDER_WINE
// A copy of the program in a folder bin/ of its own finds schema.sql beside it first, then where
// the package installs it relative to bin/, and says where the file ships when neither is there.
TEST_F(ConvertProgram, AMissingTablesHintNamesTheSchemaFileNearestTheProgram) {
    // The hint is printed only when the table is missing. None of the runs below creates it, so
    // one drop serves all the cases.
    rows("DROP TABLE furniture_template");
    const TempFolder installed;
    // The expected messages hold full paths and are compared exactly, so the prefix is resolved
    // first, in case the temporary folder is reached through a symbolic link.
    const fs::path prefix = fs::canonical(installed.path());
    fs::create_directories(prefix / "bin");
    fs::copy_file(VARNEL_CONVERT_PROGRAM, prefix / "bin/varnel-convert");
    const std::string lead = "varnel-convert: the database \"" + database_ +
                             "\" has no table furniture_template; nothing was converted. ";
    struct Case {
        std::string added;  // a schema.sql made before the run, relative to the prefix
        std::string err;
    };
    const std::string shared = (prefix / "share/varnel-convert/schema.sql").string();
    const std::string beside = (prefix / "bin/schema.sql").string();
    // The files pile up from case to case: first there is none, then the one under share/, then
    // that one and the one in bin/. The last case therefore shows that the file beside the program
    // wins while both exist.
    const std::vector<Case> cases = {
        {"", lead +
                 "Create it with the statement in schema.sql, which is not found near this "
                 "program: the "
                 "varnel-convert package installs it as /usr/share/varnel-convert/schema.sql; for "
                 "example: mariadb -u USER -p DATABASE < schema.sql\n"},
        {"share/varnel-convert/schema.sql", lead + "Create it with the statement in " + shared +
                                                ", for example: mariadb -u USER -p DATABASE < " +
                                                shared + "\n"},
        {"bin/schema.sql", lead + "Create it with the statement in " + beside +
                               ", for example: mariadb -u USER -p DATABASE < " + beside + "\n"},
    };
    for (const Case& c : cases) {
        // An empty name means that no file is made; without this test the prefix folder itself
        // would be opened for writing.
        if (!c.added.empty()) {
            fs::create_directories((prefix / c.added).parent_path());
            std::ofstream(prefix / c.added) << "CREATE TABLE furniture_template (id INT);\n";
        }
        // The run starts in the fixture's folder, where the default settings and items are found,
        // so it gets as far as looking for the table. Only the program's own place differs from
        // the other tests.
        const Finished finished = runProgram(folder_.path(), {}, prefix / "bin/varnel-convert");
        EXPECT_EQ(finished.status, 1) << c.added;
        EXPECT_EQ(finished.err, c.err) << c.added;
    }
}
#endif

// Three runs on one database, each relying on what the one before stored: an ordinary run, one
// with a folder that is no item, and a dry run with one new item.
TEST_F(ConvertProgram, TheJsonSummaryParsesBackToTheRunsCounts) {
    insertPresent({"102"});
    const Finished finished = run({"--json"});
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(finished.err, "");
    const nlohmann::json summary = nlohmann::json::parse(finished.out);
    EXPECT_EQ(summary.at("total"), 3);
    EXPECT_EQ(summary.at("added"), 2);
    EXPECT_EQ(summary.at("skipped"), 1);
    EXPECT_EQ(summary.at("failed"), 0);
    // at() throws when a key is missing, so this also checks that firstError is present, as an
    // empty string, when nothing failed.
    EXPECT_EQ(summary.at("firstError"), "");
    EXPECT_TRUE(summary.at("seconds").is_number());
    EXPECT_GE(summary.at("seconds").get<double>(), 0.0);
    EXPECT_EQ(summary.at("interrupted"), false);
    EXPECT_EQ(summary.at("dryRun"), false);
    // Unlike firstError, this key is left out when there is nothing to report, so a reader of the
    // JSON has to test for it first.
    EXPECT_FALSE(summary.contains("emptyFolders"));

    // A folder without item files is no item: not added, failed, and named.
    fs::create_directory(items() / ".svn");
    const Finished withEmpty = run({"--json"});
    EXPECT_EQ(withEmpty.status, 3);
    const nlohmann::json withEmptySummary = nlohmann::json::parse(withEmpty.out);
    EXPECT_EQ(withEmptySummary.at("emptyFolders"), nlohmann::json::array({".svn"}));
    EXPECT_EQ(withEmptySummary.at("failed"), 1);
    // The three real items are in the table since the first run, so nothing is added here and the
    // status of 3 comes from ".svn" alone.
    EXPECT_EQ(withEmptySummary.at("added"), 0);
    EXPECT_EQ(withEmpty.err,
              "varnel-convert: 1 folder holds none of the item files, so it is no item and was "
              "not written: \".svn\"\n");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM furniture_template WHERE buyid = '.svn'"), Rows{{"0"}});
    // Taken away again so that the dry run below meets only real items: 101 to 103 stored, 104
    // new. fs::remove is enough because the folder is empty.
    fs::remove(items() / ".svn");

    writeItem(items(), "104", typicalItem("104"));
    // A dry run reports under keys of its own: "new" in place of "added", and the names in
    // "newItems" when --list is given.
    const nlohmann::json dry = nlohmann::json::parse(run({"--dry-run", "--list", "--json"}).out);
    EXPECT_EQ(dry.at("new"), 1);
    EXPECT_EQ(dry.at("skipped"), 3);
    EXPECT_EQ(dry.at("newItems"), nlohmann::json::array({"104"}));
}

// Standard error is no terminal here, and the first test expects it empty in that case, so it is
// --progress that brings these lines out, one after each of the three items.
TEST_F(ConvertProgram, ProgressLinesAppearOnRequest) {
    const Finished plain = run({"--progress"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, kThreeAdded);
    // The rate and the time left may be dashes, because so short a run may give no rate to work
    // with. The count and the percentage must be numbers; they are the first two groups, which the
    // loop collects.
    const std::regex line(
        R"(varnel-convert: (\d) of 3 items \((\d+)%\), (\d+|--) items/s, (\d+:\d\d|--:--) left)");
    std::istringstream lines(plain.err);
    std::vector<std::string> done;
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        done.push_back(match[1].str() + "/" + match[2].str());
    }
    // The percentage is rounded down: 2 of 3 is 66.67 percent and prints as 66. The summary of the
    // run stays on standard output, so it does not turn up among these lines.
    EXPECT_EQ(done, (std::vector<std::string>{"1/33", "2/66", "3/100"}));
}

#if !VARNEL_CONVERT_UNDER_WINE
// The run gets a pseudo-terminal 72 columns wide, where progress is one line drawn over itself:
// each drawing begins with a carriage return and ends with ESC [K, which clears what a longer
// earlier text left behind.
TEST_F(ConvertProgram, TheSelfUpdatingLineIsDrawnOnATerminal) {
    const Finished terminal = runOnTerminal(folder_.path(), {}, 72);
    EXPECT_EQ(terminal.status, 0);
    // The line is drawn after the first item and the last, then erased; the summary follows
    // (the terminal turns "\n" into CR LF).
    const std::string summary =
        "Conversion finished, 3 of the in total 3 folders have been added to the MySQL table "
        "'furniture_template'\r\n";
    // An ASSERT, not an EXPECT: the next line subtracts the summary's length from the output's,
    // which is sound only when the output really ends with it.
    ASSERT_TRUE(terminal.out.ends_with("\r\x1b[K" + summary)) << terminal.out;
    // The final erasing sequence stays in drawn, because the pattern for the last drawing below
    // includes it.
    const std::string drawn = terminal.out.substr(0, terminal.out.size() - summary.size());
    // A line feed before the summary would mean that the line moved down the screen and was not
    // redrawn in place.
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
    // Before the first item the line says what the run does.
    EXPECT_TRUE(
        drawn.starts_with("\rvarnel-convert: listing the item folders...\x1b[K"
                          "\rvarnel-convert: connecting to the database (3 folders)...\x1b[K"
                          "\r1/3 ["))
        << drawn;
    // Three items take less than the second that the rate is timed over.
    const std::regex last(R"(\r3/3 \[#+\] 100%  -- items/s  0:00 left\x1b\[K\r\x1b\[K)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(drawn, match, last)) << drawn;
    // The parts are the carriage return, the text, ESC [K, then a second carriage return and ESC
    // [K, 79 characters in all. The text is 71 wide, one less than the terminal, so it does not
    // fill the last column.
    EXPECT_EQ(match.length(0),
              static_cast<long>(1 + 71 + 3 + 1 + 3));  // 71 columns between the controls
    EXPECT_EQ(rowCount(), 3);
}

#else
// On a terminal Wine gives the program a console of its own, which it draws on the terminal with
// escape sequences of its own (and the terminal turns "\n" into CR LF): the console's text is what
// remains without them.
std::string consoleText(const std::string& drawn) {
    // The three alternatives are sequences from ESC [ up to a letter, sequences from ESC ] up to
    // the BEL character, and carriage returns. For example, ESC [2K, "3/3", CR, LF becomes "3/3"
    // and a line feed. The pattern is static so that it is built once.
    static const std::regex controls(R"(\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\r)");
    return std::regex_replace(drawn, controls, "");
}

TEST_F(ConvertProgram, TextReachesWinesConsoleWholeAndTheLineIsDrawnThere) {
    // The argument mixes characters of two and three bytes in UTF-8, and a wide one, so text
    // broken at a byte or converted to a narrow code page would show. The program echoes it back
    // in its usage error.
    const Finished refused = runOnTerminal(folder_.path(), {"surplus-ö€日"}, 80);
    EXPECT_EQ(refused.status, 64);
    EXPECT_EQ(consoleText(refused.out),
              "varnel-convert: The following argument was not expected: surplus-ö€日\nRun with "
              "--help for more information.\n")
        << refused.out;

    // Wide enough that Wine's console does not wrap the summary.
    const Finished converted = runOnTerminal(folder_.path(), {}, 200);
    EXPECT_EQ(converted.status, 0);
    const std::string text = consoleText(converted.out);
    // Only the control sequences are removed, so the text of each drawing of the progress line is
    // still there; that is why the summary is looked for at the end and not as the whole output.
    EXPECT_TRUE(text.ends_with(kThreeAdded)) << converted.out;
    EXPECT_NE(text.find("3/3 ["), std::string::npos) << converted.out;
    EXPECT_EQ(rowCount(), 3);
}
#endif

// A signal while a trigger holds one insert: the batch under way is finished and committed. Held
// on a late item, the run then stops with the summary of what it did, and the next run adds
// exactly the rest; held on the last item, nothing is left to stop and the run ends whole.
class ConvertProgramStop : public ConvertProgram, public ::testing::WithParamInterface<int> {};

// The trigger makes the moment of the signal certain: the server sleeps inside one known insert,
// the test sees that in the process list, and the signal arrives while that batch is open. What
// was kept is then read from the table and compared with the summary and with a second run.
TEST_P(ConvertProgramStop, StopsAfterTheCurrentBatchAndALaterRunAddsExactlyTheRest) {
    // Folders without files are items too, with empty values; 101 to 103 come first. Batches
    // at most double, starting at 8, so the batch of item 240 (the 44th) ends by the 94th.
    for (int i = 200; i < 400; ++i) writeBytes(items() / std::to_string(i) / "stack.txt", "1");
    constexpr std::int64_t kTotal = 3 + 200;
    struct Case {
        std::string held;
        bool interrupted;
    };
    // 399 is the last of the 203 items, so its batch is the last one and the run ends as if no
    // signal had come: not interrupted, status 0.
    for (const Case& c : {Case{"240", true}, Case{"399", false}}) {
        const std::string label = "held on " + c.held;
        // The trigger belongs to a table, so the fresh database must exist before it is created,
        // and both must be there before the program starts.
        freshDatabase("_" + c.held);
        rows(
            "CREATE TRIGGER hold BEFORE INSERT ON furniture_template FOR EACH ROW IF NEW.buyid = "
            "'" +
            c.held + "' THEN DO SLEEP(2); END IF");

        ProgramRun running(folder_.path(), {"--json"});
        // "User sleep" is the state the server shows for a connection inside SLEEP(). The
        // condition on DB keeps out sleeping connections of other databases on the same server.
        const std::string sleeping =
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep' AND "
            "DB = '" +
            database_ + "'";
        while (rows(sleeping) == Rows{{"0"}}) {
            // Without this check a run that failed early, or never reached the held item, would
            // leave the loop waiting for ever.
            ASSERT_FALSE(running.hasEnded())
                << label << ": the run ended before the trigger held it";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        running.signal(GetParam());
        const Finished stopped = running.finish();
        const nlohmann::json summary = nlohmann::json::parse(stopped.out);
        // Counted before the second run adds to the table; every later check is measured against
        // this number.
        const std::int64_t kept = rowCount();
        // 130 is 128 plus 2, the number of SIGINT, yet it is expected after SIGTERM too: a stop
        // has one exit status, whichever signal caused it.
        EXPECT_EQ(stopped.status, c.interrupted ? 130 : 0) << label << "\n" << stopped.out;
        EXPECT_EQ(summary.at("interrupted"), c.interrupted) << label;
        EXPECT_EQ(summary.at("added"), kept) << label;
        EXPECT_EQ(summary.at("failed"), 0) << label;
        EXPECT_EQ(rows("SELECT COUNT(*) FROM furniture_template WHERE buyid = '" + c.held + "'"),
                  Rows{{"1"}})
            << label << ": the held batch was committed";
        // This catches both mistakes: a run that ignores the signal and adds all 203, and one that
        // gives up items although it had reached the last batch.
        EXPECT_EQ(kept < kTotal, c.interrupted) << label << ": " << kept;

        const Finished rest = run({"--json"});
        EXPECT_EQ(rest.status, 0) << label;
        const nlohmann::json restSummary = nlohmann::json::parse(rest.out);
        // If, say, 94 rows were kept, the second run has to add 109 and skip 94.
        EXPECT_EQ(restSummary.at("added"), kTotal - kept) << label;
        EXPECT_EQ(restSummary.at("skipped"), kept) << label;
        // The two counts together show that no item is missing and none was stored twice across
        // the stopped run and the later one.
        EXPECT_EQ(rows("SELECT COUNT(*), COUNT(DISTINCT buyid) FROM furniture_template"),
                  (Rows{{std::to_string(kTotal), std::to_string(kTotal)}}))
            << label;
    }
}

TEST_P(ConvertProgramStop, AnExportStopsWithNothingMoreWrittenAndAForcedOneWritesEverything) {
    ASSERT_EQ(run().status, 0);
    // The table behind a view whose read of item 102 sleeps: the signal comes while the export
    // reads the rows, so it stops before writing the first item.
    rows("RENAME TABLE furniture_template TO furniture_rows");
    // Both branches of IF return name, so the view gives the same data as the table. SLEEP(2) is
    // evaluated only for the row whose buyid is 102 and returns 0 when it ran its time; its sole
    // effect is the delay.
    rows(
        "CREATE VIEW furniture_template AS SELECT id, cust, height, inroom, iss, loc, "
        "IF(buyid = '102' AND SLEEP(2) = 0, name, name) AS name, hsit, type, var, buyid, stack "
        "FROM furniture_rows");

    ProgramRun running(folder_.path(), {"--export", "exported"});
    const std::string sleeping =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep' AND "
        "DB = '" +
        database_ + "'";
    while (rows(sleeping) == Rows{{"0"}}) {
        ASSERT_FALSE(running.hasEnded()) << "the export ended before the view held it";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    running.signal(GetParam());
    const Finished stopped = running.finish();

    EXPECT_EQ(stopped.status, 130) << stopped.err;
    EXPECT_EQ(stopped.out,
              "Interrupted after 0 of the 3 rows; a later export with --force writes them all.\n"
              "Export finished, 0 of the in total 3 rows of the MySQL table 'furniture_template' "
              "have been written to exported\n");
    // Both results count as nothing written: the export may stop before it creates its folder or
    // just after.
    EXPECT_TRUE(!fs::exists(folder_.path() / "exported") ||
                fs::is_empty(folder_.path() / "exported"));

    // Run again through the same view, which delays it by the two seconds but sends no signal.
    // --force allows for whatever a stopped export may have left in the folder.
    const Finished forced = run({"--export", "exported", "--force", "--json"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(nlohmann::json::parse(forced.out).at("written"), 3);
}

// The first signal asks the program to finish its batch, which the trigger holds up; the second
// must not wait for that batch.
TEST_F(ConvertProgram, ASecondSignalEndsTheProgramAtOnceAndSaysSo) {
    for (int i = 200; i < 240; ++i) writeBytes(items() / std::to_string(i) / "stack.txt", "1");
    // Five seconds, because the insert must still be held after the polling and the pause between
    // the two signals. If it finished earlier, the run could end in the ordinary way before the
    // second signal.
    rows(
        "CREATE TRIGGER hold BEFORE INSERT ON furniture_template FOR EACH ROW IF NEW.buyid = "
        "'220' THEN DO SLEEP(5); END IF");
    ProgramRun running(folder_.path(), {});
    const std::string sleeping =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep' AND DB = "
        "'" +
        database_ + "'";
    while (rows(sleeping) == Rows{{"0"}}) {
        ASSERT_FALSE(running.hasEnded()) << "the run ended before the trigger held it";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    running.signal(SIGINT);
    // Two signals sent together may arrive as one; the first is handled by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    running.signal(SIGINT);
    const Finished stopped = running.finish();
    EXPECT_EQ(stopped.status, 130);
    // Ended at once, the program prints no summary. The message on standard error, with the line
    // break it opens with, is all that it leaves.
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(
        stopped.err,
        "\nvarnel-convert: stopped at once by a second signal; a later run adds the items not "
        "added yet\n");
}

#if VARNEL_CONVERT_UNDER_WINE
// Wine hands SIGINT to the program as the console's Ctrl+C event, which reaches its control
// handler (without one the program would end at once); Windows has nothing like SIGTERM.
constexpr int kStopSignals[] = {SIGINT};
#else
// Each signal runs both tests of ConvertProgramStop once, with the same expected statuses.
constexpr int kStopSignals[] = {SIGINT, SIGTERM};
#endif
INSTANTIATE_TEST_SUITE_P(Signals, ConvertProgramStop, ::testing::ValuesIn(kStopSignals),
                         [](const auto& info) {
                             // Gives the tests readable names that end in SIGINT or SIGTERM and
                             // not in an index. Another signal in the list would need a name of
                             // its own here, since the names must differ.
                             return info.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

// A plain TEST in an empty folder: --version and --help must work without settings, items or a
// server.
TEST(ConvertProgramHelp, VersionHelpAndTheManPageAgree) {
    const TempFolder anywhere;
    const Finished version = runProgram(anywhere.path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "varnel-convert 1.05\n");

    const Finished help = runProgram(anywhere.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    std::ifstream manFile(VARNEL_CONVERT_MAN_PAGE);
    const std::string manPage((std::istreambuf_iterator<char>(manFile)), {});
    // Stops here if the page could not be read, since every search below would otherwise fail with
    // a misleading message.
    ASSERT_FALSE(manPage.empty());
    EXPECT_NE(manPage.find(".TH VARNEL-CONVERT 1"), std::string::npos);
    // Every option of the help, and every exit status, is in the man page too.
    const std::regex option(R"(--[a-z][a-z-]*)");
    int options = 0;
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
         it != std::sregex_iterator(); ++it, ++options) {
        std::string roff = it->str();
        // The man page writes each hyphen as a backslash and a hyphen, so "--dry-run" is looked
        // for as "\-\-dry\-run". The step of 2 passes over the inserted backslash and its hyphen;
        // a smaller one would find the same hyphen again without end.
        for (std::size_t at = 0; (at = roff.find('-', at)) != std::string::npos; at += 2)
            roff.insert(at, "\\");
        EXPECT_NE(manPage.find(roff), std::string::npos) << it->str();
    }
    // Counts every mention of an option, repeats included. Its use is to show that the pattern
    // matched at all, because the loop would pass silently over an empty help text.
    EXPECT_GE(options, 9);
    // The help's exit statuses are the man page's, and both give 3 for --diff too.
    const std::regex statusLine(R"(^  (\d+) {2,})");
    std::vector<std::string> statuses;
    std::map<std::string, std::string> statusText;
    std::istringstream lines(help.out);
    std::string current;
    // Collects the whole description of each status. A deeply indented line continues the current
    // status; a line that is neither that nor a new status ends it, so that text after the list is
    // not added to the last one.
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, statusLine)) {
            current = match[1].str();
            statuses.push_back(current);
        } else if (!line.starts_with("       ")) {
            current.clear();
        }
        if (!current.empty()) statusText[current] += line + "\n";
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"0", "1", "2", "3", "4", "64", "130"}));
    for (const std::string& status : statuses) {
        // The line break is part of the search, so that looking for status 1 does not stop at 130.
        const std::size_t at = manPage.find(".B " + status + "\n");
        ASSERT_NE(at, std::string::npos) << status;
        // The entry runs to the next .TP or .SH, whichever comes first. find() returns npos, the
        // largest value, when one of them is missing, so the smaller of the two is still right.
        const std::string manText =
            manPage.substr(at, std::min(manPage.find(".TP", at), manPage.find(".SH", at)) - at);
        EXPECT_EQ(statusText[status].find("--diff") != std::string::npos,
                  manText.find("\\-\\-diff") != std::string::npos)
            << status << ":\n"
            << statusText[status] << "\n"
            << manText;
    }
    // The comparison in the loop would also hold if neither text mentioned --diff, so its place
    // under status 3 is checked by itself.
    EXPECT_NE(statusText["3"].find("--diff"), std::string::npos) << statusText["3"];

    // Off a terminal the help is wrapped to 80 columns, a description below its column.
    std::istringstream helpLines(help.out);
    for (std::string line; std::getline(helpLines, line);) EXPECT_LE(line.size(), 80u) << line;
    const std::string column(30, ' ');
    // The option's own text is too long for the 30-column margin, so its description starts on the
    // next line. "Write furniture_template as an item tree into DIR" has 49 characters and ends in
    // column 79, and the next word no longer fits.
    EXPECT_NE(help.out.find("  --export DIR Excludes: --dry-run --diff --update\n" + column +
                            "Write furniture_template as an item tree into DIR\n" + column +
                            "(created with its parents when missing; an\n"),
              std::string::npos)
        << help.out;
}

#if !VARNEL_CONVERT_UNDER_WINE
// On a terminal the help takes its width.
TEST(ConvertProgramHelp, TheHelpIsWrappedToTheTerminal) {
    const TempFolder anywhere;
    const Finished help = runOnTerminal(anywhere.path(), {"--help"}, 60);
    EXPECT_EQ(help.status, 0);
    std::istringstream lines(help.out);  // the terminal turns "\n" into CR LF
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // The carriage return comes from the terminal and not from the help text, so it must not
        // count towards the width.
        if (line.ends_with('\r')) line.pop_back();
        EXPECT_LE(line.size(), 60u) << line;
    }
    // Without a lower bound on the number of lines the width check would pass on empty output.
    EXPECT_GE(count, 60);
    const std::string column(30, ' ');
    // A width of 60 leaves 30 columns for descriptions. "Write furniture_template as an" has
    // exactly 30 characters, so a line may fill the width completely but not pass it.
    EXPECT_NE(help.out.find("  --export DIR Excludes: --dry-run --diff --update\r\n" + column +
                            "Write furniture_template as an\r\n" + column +
                            "item tree into DIR (created\r\n"),
              std::string::npos)
        << help.out;
}
#endif

// Reads a file byte for byte, so that line ends are compared as written. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string fileContent(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Four runs that build on each other: the conversion fills the table, the first export creates the
// files, the second meets them and must leave them alone, and the third replaces them with
// --force.
TEST_F(ConvertProgram, AnExportWritesTheItemFilesBackAndKeepsThemUnlessForced) {
    ASSERT_EQ(run().status, 0);

    const Finished first = run({"--export", "exported"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out,
              "Export finished, 3 of the in total 3 rows of the MySQL table 'furniture_template' "
              "have been written to exported\n");
    // The full round trip: each file that went into the table has to come out with the same bytes,
    // line ends included.
    for (const char* name : {"101", "102", "103"}) {
        for (const auto& [file, bytes] : typicalItem(name))
            EXPECT_EQ(fileContent(folder_.path() / "exported" / name / file), bytes) << file;
    }

    // An edit that differs from the stored name shows whether an export touched the file: it must
    // survive the plain export and be gone after the forced one.
    varnel::convert::testing::writeBytes(folder_.path() / "exported/102/name.txt", "edited");
    const Finished kept = run({"--export", "exported", "--json"});
    EXPECT_EQ(kept.status, 3);
    const nlohmann::json summary = nlohmann::json::parse(kept.out);
    EXPECT_EQ(summary["total"], 3);
    EXPECT_EQ(summary["written"], 0);
    EXPECT_EQ(summary["failed"], 3);
    // The refusal names the first item and the first of its files that is in the way. The failures
    // are listed in row order, so index 1 below is item 102.
    EXPECT_EQ(summary["firstError"],
              "item \"101\": cust.txt: exists already (--force replaces it)");
    EXPECT_EQ(summary["failures"][1]["buyid"], "102");
    EXPECT_EQ(fileContent(folder_.path() / "exported/102/name.txt"), "edited");

    // --quiet drops the summary of the successful export, so the files themselves have to show
    // that it worked.
    const Finished forced = run({"--export", "exported", "--force", "--quiet"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out, "");
    EXPECT_EQ(fileContent(folder_.path() / "exported/102/name.txt"), "Chair 102\r\n");
}

TEST_F(ConvertProgram, AnExportSaysWhichItemsItCouldNotWriteAndWhy) {
    // Two rows that cannot become files stand before one that can. The first has a name with a
    // character outside Windows-1252; the second has the buyid "..", so "exported/.." would be the
    // main folder itself.
    rows(
        "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, "
        "buyid, stack) VALUES ('', '', '', '', '', 'snow \xE2\x98\x83', '', '', '', 'snow', '0'), "
        "('', '', '', '', '', 'dots', '', '', '', '..', '0'), "
        "('', '', '', '', '', 'fine', '', '', '', 'fine', '0')");

    const Finished finished = run({"--export", "exported"});

    EXPECT_EQ(finished.status, 3);
    // The byte position counts from zero: "snow " takes bytes 0 to 4, so the character starts at
    // byte 5.
    EXPECT_EQ(finished.err,
              "varnel-convert: item \"snow\" not written: name.txt: the character \"\xE2\x98\x83\" "
              "(U+2603) at byte 5 has no Windows-1252 form; the item is not written rather than "
              "written changed\n"
              "varnel-convert: item \"..\" not written: the buyid names a folder itself, not an "
              "item folder in it; no folder can take that name\n");
    // The good item comes last in the table, so its files show that the earlier failures did not
    // end the export.
    EXPECT_EQ(fileContent(folder_.path() / "exported/fine/name.txt"), "fine");
    EXPECT_EQ(fileContent(folder_.path() / "exported/fine/stack.txt"), "0");
    // Not even an empty folder may remain for an item that is refused because of one of its files.
    EXPECT_FALSE(fs::exists(folder_.path() / "exported/snow"));
}

TEST_F(ConvertProgram, TheExportsUsageAndFolderErrorsHaveTheirExitStatus) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    // Status 64 stands for options that do not go together or an empty value, 2 for a folder that
    // cannot be used. In the fourth case a file stands where a parent folder would be needed; in
    // the fifth the folder holds something other than items, and the message names what was found.
    const std::vector<Case> cases = {
        {{"--force"}, 64, "varnel-convert: --force requires --export\n..."},
        {{"--export", "x", "--dry-run"}, 64, "varnel-convert: --dry-run excludes --export\n..."},
        {{"--export", ""}, 64, "varnel-convert: --export: DIR is empty..."},
        {{"--export", "local/settings/configuration.ini/export"},
         2,
         "varnel-convert: the export folder \"local/settings/configuration.ini/export\" cannot "
         "be created: ..."},
        {{"--export", "local"},
         2,
         "varnel-convert: the export folder \"local\" holds \"settings/configuration.ini\", "
         "which is not an item file; an export writes only into a folder that is empty or holds "
         "only item folders..."},
    };
    for (const Case& c : cases) {
        const Finished finished = run(c.arguments);
        EXPECT_EQ(finished.status, c.status) << c.arguments[0];
        EXPECT_TRUE(matches(finished.err, c.err)) << finished.err;
    }
}

}  // namespace
