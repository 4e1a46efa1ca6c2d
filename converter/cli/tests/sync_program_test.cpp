// varnel-convert --diff and --update, run as a child process against the sandbox server; built a
// second time (VARNEL_CONVERT_UNDER_WINE) for varnel-convert.exe under Wine.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "program_run.hpp"

namespace {

using varnel::convert::testing::writeBytes;

// A test suite of its own (a fixture class belongs to one translation unit).
class SyncProgram : public ConvertProgram {};

// The same folder and table seen by each mode in turn: exit status, text and JSON.
TEST_F(SyncProgram, DiffAndUpdateGiveTheirOutputExitStatusAndRows) {
    // Each mode logs in as an account holding exactly the rights it needs.
    const auto diffAccount = [this] { useAccount("SELECT"); };
    // UPDATE is needed for changed folders and INSERT for new ones. DELETE is not granted, since
    // rows without a folder are kept.
    const auto updateAccount = [this] { useAccount("SELECT, INSERT, UPDATE"); };
    diffAccount();
    // The table starts empty, so all three folders count as new. Status 4 reports a difference,
    // while a comparison that finds none ends with 0.
    const Finished fresh = run({"--diff"});
    EXPECT_EQ(fresh.status, 4) << fresh.err;
    EXPECT_EQ(fresh.out,
              "new 101\nnew 102\nnew 103\n"
              "Not in step: 3 new, 0 changed, 0 unchanged of the 3 folders.\n");
    EXPECT_EQ(rows(), Rows{});

    // This still runs with SELECT alone, so planning an update must not need the right to write.
    // Unlike --diff, it ends with 0 although three folders are new.
    const Finished dryRun = run({"--update", "--dry-run", "--json"});
    EXPECT_EQ(dryRun.status, 0) << dryRun.err;
    const nlohmann::json planned = nlohmann::json::parse(dryRun.out);
    EXPECT_EQ(planned.at("mode"), "update");
    EXPECT_EQ(planned.at("dryRun"), true);
    EXPECT_EQ(planned.at("new"), (std::vector<std::string>{"101", "102", "103"}));
    EXPECT_EQ(rows(), Rows{});

    updateAccount();
    const Finished added = run({"--update"});
    EXPECT_EQ(added.status, 0) << added.err;
    // Only the text from the summary on is compared, so other output may come before it. If
    // "Update" is absent, find gives npos and substr throws, which fails the test.
    EXPECT_EQ(added.out.substr(added.out.find("Update")),
              "Update finished: 3 added, 0 updated, 0 unchanged, 0 failed of the 3 folders.\n");
    EXPECT_EQ(rows(), (Rows{{"101"}, {"102"}, {"103"}}));

    diffAccount();
    const Finished inStep = run({"--diff"});
    EXPECT_EQ(inStep.status, 0);
    EXPECT_EQ(inStep.out, "In step: 0 new, 0 changed, 3 unchanged of the 3 folders.\n");

    // The lone byte E9 is not valid UTF-8. The text below expects it as C3 A9, the UTF-8 form of
    // U+00E9, while the line ends, quotes and control byte 01 appear as escapes.
    writeBytes(items() / "102" / "name.txt", "Two\r\nlines \"quoted\" \x01\xE9");
    // The first three rows took ids 1 to 3, so this one is row 4. No folder is called "gone",
    // which makes it a row without a folder.
    insertPresent({"gone"});
    const Finished changed = run({"--diff"});
    EXPECT_EQ(changed.status, 4);
    EXPECT_EQ(changed.out,
              "changed 102 (row 2)\n"
              "    name: \"Chair 102\\r\\n\" -> \"Two\\r\\nlines \\\"quoted\\\" \\x01\xC3\xA9\"\n"
              "without folder gone (row 4)\n"
              "Not in step: 0 new, 1 changed, 2 unchanged of the 3 folders; 1 row without a "
              "folder (kept).\n");
    // With --quiet both streams stay empty and the exit status alone carries the answer.
    const Finished quiet = run({"--diff", "--quiet"});
    EXPECT_EQ(quiet.status, 4);
    EXPECT_EQ(quiet.out + quiet.err, "");

    const Finished json = run({"--diff", "--json"});
    EXPECT_EQ(json.status, 4);
    const nlohmann::json found = nlohmann::json::parse(json.out);
    EXPECT_EQ(found.at("mode"), "diff");
    EXPECT_EQ(found.at("inStep"), false);
    EXPECT_EQ(found.at("unchanged"), 2);
    EXPECT_EQ(found.at("new"), nlohmann::json::array());
    EXPECT_EQ(found.at("changed"),
              nlohmann::json::parse(R"([{"buyid":"102","id":"2","fields":[{"field":"name",
                  "stored":"Chair 102\r\n","new":"Two\r\nlines \"quoted\" \u0001\u00e9",
                  "storedNull":false,"fileMissing":false}]}])"));
    EXPECT_EQ(found.at("withoutFolder"), nlohmann::json::parse(R"([{"buyid":"gone","id":"4"}])"));

    updateAccount();
    // The counts are of folders: 102 is updated, 101 and 103 are unchanged. The row "gone" belongs
    // to none of them.
    const Finished updated = run({"--update", "--json"});
    EXPECT_EQ(updated.status, 0) << updated.err;
    const nlohmann::json summary = nlohmann::json::parse(updated.out);
    EXPECT_EQ(summary.at("added"), 0);
    EXPECT_EQ(summary.at("updated"), 1);
    EXPECT_EQ(summary.at("unchanged"), 2);
    EXPECT_EQ(summary.at("failed"), 0);
    // HEX shows the stored bytes themselves: 54776F is "Two", 0D0A the line end, 22 a quote, and
    // the closing 01C3A9 the control byte followed by the two-byte form of E9.
    EXPECT_EQ(rows("SELECT HEX(name) FROM furniture_template WHERE buyid = '102'"),
              Rows{{"54776F0D0A6C696E6573202271756F746564222001C3A9"}});
    EXPECT_EQ(rows(),
              (Rows{{"101"}, {"102"}, {"103"}, {"gone"}}));  // the row without a folder kept
    EXPECT_EQ(run({"--diff", "--quiet"}).status, 4);         // still: the row without a folder
}

// A missing file gives what a new item would get, and the line says the file is missing. A file
// that is there but cannot be read fails its item, whose row stays; the others go on.
TEST_F(SyncProgram, AMissingFileIsAChangeAndAnUnreadableOneFailsItsItem) {
    ASSERT_EQ(run().status, 0);
    fs::remove(items() / "101" / "name.txt");
    fs::remove(items() / "102" / "name.txt");
    // A directory in place of the file makes reading fail for any user, whereas taking away file
    // permissions would not stop root.
    fs::create_directory(items() / "102" / "name.txt");
    const Finished diff = run({"--diff"});
    // Status 3 outranks 4: folder 101 does differ, but a folder that could not be compared decides
    // the status. The counts 0 + 1 + 1 leave out the failed one, so they come to 2 of 3.
    EXPECT_EQ(diff.status, 3) << diff.err;
    EXPECT_EQ(diff.out,
              "changed 101 (row 1)\n"
              "    name: \"Chair 101\\r\\n\" -> \"\" (name.txt missing)\n"
              "Not in step: 0 new, 1 changed, 1 unchanged of the 3 folders.\n"
              "1 folders could not be compared. The first error was: ./buy_furni/102/name.txt "
              "is not a regular file; the row of \"102\" was left as it is\n");

    const Finished update = run({"--update"});
    EXPECT_EQ(update.status, 3) << update.err;
    EXPECT_TRUE(update.out.ends_with(
        "Update finished: 0 added, 1 updated, 1 unchanged, 1 failed of the 3 folders.\n"
        "The first error was: ./buy_furni/102/name.txt is not a regular file; the row of "
        "\"102\" was left as it is\n"))
        << update.out;
    // Row 101 took the empty name of its missing file, while 102 kept its old name because its
    // folder failed as a whole.
    EXPECT_EQ(rows("SELECT buyid, name FROM furniture_template ORDER BY id"),
              (Rows{{"101", ""}, {"102", "Chair 102\r\n"}, {"103", "Chair 103\r\n"}}));
}

// The server's main folder given for its buy_furni: no sub-folder holds an item file, so every
// mode refuses before it writes, and says where it looked and which folder was likely meant.
TEST_F(SyncProgram, AFolderWhoseSubFoldersHoldNoItemFileIsRefusedInEveryMode) {
#if VARNEL_CONVERT_UNDER_WINE
    // The suggested folder is printed as a path of the platform, so the Wine build expects a
    // backslash.
    const std::string meant = ".\\buy_furni";
#else
    const std::string meant = "./buy_furni";
#endif
    const std::string refusal =
        "none of the 2 folders in \".\" holds any of the item files (name.txt, type.txt, ...), "
        "so it is no buy_furni folder; nothing was written. Did you mean \"" +
        meant + "\"?";
    for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{
             {}, {"--dry-run"}, {"--diff"}, {"--update"}, {"--update", "--dry-run"}}) {
        std::vector<std::string> arguments = mode;
        arguments.insert(arguments.end(), {"-i", "."});
        const Finished finished = run(arguments);
        const std::string label = mode.empty() ? "run" : mode.front();
        EXPECT_EQ(finished.status, 2) << label;
        EXPECT_EQ(finished.out, "") << label;
        EXPECT_EQ(finished.err, "varnel-convert: " + refusal + "\n") << label;
    }
    // With --json the refusal goes to standard output as an object. Comparing the whole object
    // also proves that it has no further keys, and its text lacks the program's name in front.
    const Finished json = run({"--update", "--json", "-i", "."});
    EXPECT_EQ(nlohmann::json::parse(json.out),
              (nlohmann::json{{"exitStatus", 2}, {"error", refusal}}));
    // Here no likely folder is found, so the message ends with general advice in place of a guess.
    // A single sub-folder also gets its own wording, "the only folder".
    const Finished noGuess = run({"-i", "local"});
    EXPECT_EQ(noGuess.status, 2);
    EXPECT_EQ(noGuess.err,
              "varnel-convert: the only folder in \"local\" holds none of the item files "
              "(name.txt, type.txt, ...), so it is no buy_furni folder; nothing was written. Give "
              "the buy_furni folder, which holds one folder per item.\n");
    // One check at the end covers all the runs above, since a row written by an earlier one would
    // still be here.
    EXPECT_EQ(rows(), Rows{});
}

// Three kinds of failure have their own status: 64 for options that exclude each other, 2 for an
// input folder that cannot be used, 1 for a missing table.
TEST_F(SyncProgram, DiffAndUpdateEndWithTheUsualStatusesWhenTheyCannotStart) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    for (const Case& c :
         {Case{{"--diff", "--update"}, 64}, Case{{"--diff", "--dry-run"}, 64},
          Case{{"--update", "--list", "--dry-run"}, 64}, Case{{"--diff", "-i", "nowhere"}, 2}}) {
        const Finished finished = run(c.arguments);
        EXPECT_EQ(finished.status, c.status) << c.arguments.front() << " " << c.arguments.back();
        EXPECT_EQ(finished.out, "");
    }
    // The options and the folder are fine from here on, so only the missing table can stop the
    // run. With --json the error is parsed from standard output.
    rows("DROP TABLE furniture_template");
    for (const char* mode : {"--diff", "--update"}) {
        const Finished finished = run({mode, "--json"});
        EXPECT_EQ(finished.status, 1) << mode;
        EXPECT_EQ(nlohmann::json::parse(finished.out).at("exitStatus"), 1) << mode;
    }
}

// Without one of its rights, or on a table without one of its columns, each mode stops before
// writing anything, with status 1 and one message that says what is missing.
TEST_F(SyncProgram, AModeWithoutARightOrAColumnStopsWithStatus1AndOneMessage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string rights;
        std::string missing;  // what the message names
    };
    // Each account lacks just one right that its mode needs. An update with SELECT and INSERT, for
    // example, must be refused for UPDATE, even though the empty table holds no row to change.
    const std::vector<Case> refused = {
        {{}, "SELECT", "the right INSERT"},
        {{"--dry-run"}, "INSERT", "the right SELECT"},
        {{"--diff"}, "INSERT", "the right SELECT"},
        {{"--update"}, "SELECT, INSERT", "the right UPDATE"},
        {{"--export", "exported"}, "INSERT", "the right SELECT"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.arguments.empty() ? "run" : c.arguments.front());
        const std::string user = useAccount(c.rights);
        const Finished finished = run(c.arguments);
        EXPECT_EQ(finished.status, 1);
        EXPECT_EQ(finished.out, "");
        // The text is matched only up to the opening quote of the host, because the host part
        // depends on how the server sees the connection.
        EXPECT_TRUE(finished.err.starts_with("varnel-convert: the account '" + user + "'@'"))
            << finished.err;
        EXPECT_NE(finished.err.find(c.missing + " on the table furniture_template"),
                  std::string::npos)
            << finished.err;
        EXPECT_EQ(std::count(finished.err.begin(), finished.err.end(), '\n'), 1) << finished.err;
        EXPECT_EQ(rows(), Rows{});
    }
    // The refusal must come before --export creates its folder, so not even an empty one is left.
    EXPECT_FALSE(fs::exists(folder_.path() / "exported"));

    rows("ALTER TABLE furniture_template DROP COLUMN stack");
    // These accounts hold every right their mode needs, so the dropped column is the only cause
    // left. The third member stays empty because this loop does not read it.
    const std::vector<Case> withoutColumn = {
        {{}, "SELECT, INSERT", ""},
        {{"--dry-run", "--json"}, "SELECT", ""},
        {{"--diff"}, "SELECT", ""},
        {{"--update"}, "SELECT, INSERT, UPDATE", ""},
        {{"--export", "exported"}, "SELECT", ""},
    };
    for (const Case& c : withoutColumn) {
        SCOPED_TRACE(c.arguments.empty() ? "run" : c.arguments.front());
        useAccount(c.rights);
        const Finished finished = run(c.arguments);
        EXPECT_EQ(finished.status, 1);
        EXPECT_TRUE(
            finished.err.starts_with("varnel-convert: the table furniture_template of "
                                     "the database \"" +
                                     database_ + "\" has no column stack;"))
            << finished.err;
        EXPECT_EQ(rows(), Rows{});
    }
    EXPECT_FALSE(fs::exists(folder_.path() / "exported"));
}

// Ctrl+C during an update: it stops after the current batch with status 130, the counts are the
// rows written, and a later update finishes the work.
TEST_F(SyncProgram, AnUpdateStopsOnSigintAfterTheCurrentBatchAndALaterOneFinishes) {
    // Changed rows are written a few hundred at a time: the first write holds 300.
    for (int i = 200; i < 1000; ++i) writeBytes(items() / std::to_string(i) / "stack.txt", "1");
    // This first run adds the 800 folders 200 to 999 without a name, beside the three chairs. The
    // update below then has rows to change, not to add.
    ASSERT_EQ(run().status, 0);
    for (int i = 200; i < 1000; ++i) writeBytes(items() / std::to_string(i) / "name.txt", "named");
    // The trigger holds the update for two seconds at row 300, which gives the signal a sure
    // moment in the middle of a batch. Without it the update could end before SIGINT arrives.
    rows(
        "CREATE TRIGGER hold BEFORE UPDATE ON furniture_template FOR EACH ROW IF NEW.buyid = "
        "'300' THEN DO SLEEP(2); END IF");

    ProgramRun running(folder_.path(), {"--update", "--json"});
    // "User sleep" is the state the server shows for a connection inside SLEEP. Filtering by
    // database keeps sleeping connections of other databases out of the count.
    const std::string sleeping =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep' AND DB = "
        "'" +
        database_ + "'";
    // Waiting for the state itself does not depend on the machine's speed. The hasEnded check
    // keeps the loop from running forever if the update never reaches the trigger.
    while (rows(sleeping) == Rows{{"0"}}) {
        ASSERT_FALSE(running.hasEnded()) << "the update ended before the trigger held it";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    running.signal(SIGINT);
    const Finished stopped = running.finish();
    EXPECT_EQ(stopped.status, 130) << stopped.out << stopped.err;
    const nlohmann::json summary = nlohmann::json::parse(stopped.out);
    // The count comes from the table, not from the program, so the reported "updated" is checked
    // against what was really committed.
    const std::int64_t written =
        std::stoll(rows("SELECT COUNT(*) FROM furniture_template WHERE name = 'named'")[0][0]);
    EXPECT_EQ(summary.at("interrupted"), true);
    EXPECT_EQ(summary.at("updated"), written);
    EXPECT_EQ(summary.at("failed"), 0);
    // Fewer than 800 shows that the run stopped early. Row 300 being named shows that the batch
    // held by the trigger was finished, not rolled back.
    EXPECT_LT(written, 800);
    EXPECT_EQ(rows("SELECT name FROM furniture_template WHERE buyid = '300'"), Rows{{"named"}});

    const Finished rest = run({"--update", "--json"});
    EXPECT_EQ(rest.status, 0);
    // The later run must change just the remainder: had 300 rows been written, it would report
    // 500. Row 300 is already named, so the trigger does not delay it again.
    EXPECT_EQ(nlohmann::json::parse(rest.out).at("updated"), 800 - written);
    EXPECT_EQ(run({"--diff"}).status, 0);
}

}  // namespace
