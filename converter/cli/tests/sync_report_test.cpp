// The findings and summary of --diff and --update, their JSON and exit statuses: no database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "command_line.hpp"
#include "sync_report.hpp"

namespace varnel::convert::cli {
namespace {

// Holds one finding of each kind. The four changed fields cover a plain change, a stored NULL, a
// missing file that gives empty text and a missing file that gives "0".
SyncSummary everyKindOfFinding() {
    SyncSummary summary;
    summary.total = 6;
    summary.unchanged = 1;
    summary.newItems = {"Chair"};
    // Each field lists its column, the stored text, the new text, whether NULL was stored and
    // whether the file is missing. A stored NULL has empty text too, so only the flag tells it
    // from an empty string.
    summary.changedItems = {{"Lamp",
                             "12",
                             {{FurniRow::height, "1.0", "1.5", false},
                              {FurniRow::name, "", "x", true},
                              {FurniRow::var, "v", "", false, true},
                              {FurniRow::stack, "3", "0", false, true}}}};
    summary.duplicatedItems = {{"Sofa", {"3", "9"}}};
    summary.sameNameFolders = {"lamp"};
    summary.rowsWithoutFolder = {{"7", "Table"}};
    summary.rowsWithoutFolderKnown = true;
    return summary;
}

// The kinds come in a fixed order: new, changed, duplicated, same name, without folder. Unchanged
// folders are only counted and get no line.
TEST(SyncReport, FindingsTakeOneLineEachAndFieldsAreIndented) {
    EXPECT_EQ(findingsText(everyKindOfFinding()),
              "new Chair\n"
              "changed Lamp (row 12)\n"
              "    height: \"1.0\" -> \"1.5\"\n"
              "    name: NULL -> \"x\"\n"
              "    var: \"v\" -> \"\" (var.txt missing)\n"
              "    stack: \"3\" -> \"0\" (stack.txt missing)\n"
              "duplicated Sofa (rows 3, 9)\n"
              "same name lamp\n"
              "without folder Table (row 7)\n");
    EXPECT_EQ(findingsText(SyncSummary{}), "");
}

// A name that would forge a line or drive the terminal is quoted and escaped; the JSON keeps it.
TEST(SyncReport, NamesThatAreNotPlainAreQuotedAndEscaped) {
    SyncSummary summary;
    summary.newItems = {"evil\nchanged 999 (row 1)"};
    // The bytes after "a" are the terminal sequence for red text. The quoted form shows its escape
    // byte as \x1B, so the terminal receives only printable characters.
    summary.changedItems = {{"a\x1B[31m", "5", {{FurniRow::name, "", "x", false}}}};
    // C2 9B is the UTF-8 form of U+009B, a control character that some terminals take as the start
    // of a sequence. Checking only for bytes below 20 hex would miss it.
    summary.rowsWithoutFolder = {{"7", "csi\xC2\x9B"}};
    summary.rowsWithoutFolderKnown = true;
    summary.failed = 1;
    // The server's message can repeat a value from a file, so it is escaped as well, but not put
    // in quotes as a whole.
    summary.firstError = "Duplicate entry 'x\ry' for key 'buyid'";
    EXPECT_EQ(findingsText(summary),
              "new \"evil\\nchanged 999 (row 1)\"\n"
              "changed \"a\\x1B[31m\" (row 5)\n"
              "    name: \"\" -> \"x\"\n"
              "without folder \"csi\\u009B\" (row 7)\n");
    EXPECT_TRUE(syncSummaryText(summary, SyncMode::update)
                    .ends_with("The first error was: Duplicate entry 'x\\ry' for key 'buyid'\n"));
    const nlohmann::json json =
        nlohmann::json::parse(syncSummaryJson(summary, SyncMode::diff, 0.0));
    EXPECT_EQ(json.at("new")[0], "evil\nchanged 999 (row 1)");
    EXPECT_EQ(json.at("withoutFolder")[0].at("buyid"), "csi\xC2\x9B");
}

TEST(SyncReport, JsonHoldsEveryFindingAndTheCounts) {
    const nlohmann::json json =
        nlohmann::json::parse(syncSummaryJson(everyKindOfFinding(), SyncMode::diff, 0.25));
    EXPECT_EQ(json.at("mode"), "diff");
    EXPECT_EQ(json.at("inStep"), false);
    EXPECT_EQ(json.at("total"), 6);
    // The stored text is empty here and storedNull is true, so a reader of the JSON must look at
    // the flag to tell NULL from an empty string.
    EXPECT_EQ(
        json.at("changed")[0].at("fields")[1],
        nlohmann::json::parse(
            R"({"field":"name","stored":"","new":"x","storedNull":true,"fileMissing":false})"));
    EXPECT_EQ(json.at("changed")[0].at("fields")[2].at("fileMissing"), true);
    EXPECT_EQ(json.at("duplicated")[0].at("ids"), (std::vector<std::string>{"3", "9"}));
    EXPECT_EQ(json.at("withoutFolder")[0].at("buyid"), "Table");
    // 0.25 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(json.at("seconds"), 0.25);
    // rowsWithoutFolderKnown is not set, so the value is null: the rows were not determined. An
    // empty array would claim that there are none.
    SyncSummary unfinished;
    unfinished.interrupted = true;
    EXPECT_TRUE(nlohmann::json::parse(syncSummaryJson(unfinished, SyncMode::update, 0))
                    .at("withoutFolder")
                    .is_null());
}

// The same differences give kNotInStep only for a diff; an update or its dry run ends with
// kAllConverted. Failures and stops give the same status in diff and update.
TEST(SyncReport, ExitStatusesFollowFailuresStopsAndDifferences) {
    SyncSummary inStep;
    inStep.rowsWithoutFolderKnown = true;
    SyncSummary failed = inStep;
    failed.failed = 1;
    SyncSummary stopped = inStep;
    stopped.interrupted = true;
    const SyncSummary different = everyKindOfFinding();
    struct Case {
        // A reference is enough, because the summaries are locals that outlive the loop.
        const SyncSummary& summary;
        SyncMode mode;
        int status;
    };
    for (const Case& c :
         {Case{inStep, SyncMode::diff, kAllConverted}, Case{different, SyncMode::diff, kNotInStep},
          Case{different, SyncMode::update, kAllConverted},
          Case{different, SyncMode::updateDryRun, kAllConverted},
          Case{failed, SyncMode::diff, kSomeNotAdded},
          Case{failed, SyncMode::update, kSomeNotAdded},
          Case{stopped, SyncMode::diff, kInterrupted},
          Case{stopped, SyncMode::update, kInterrupted}}) {
        EXPECT_EQ(syncExitStatusOf(c.summary, c.mode), c.status);
    }
}

// An update reports what it added and updated, a diff what it found new and changed. The folder in
// sameNameFolders does not appear in either line, only among the findings.
TEST(SyncReport, TheSummaryLineNamesTheCountsOfItsMode) {
    SyncSummary summary = everyKindOfFinding();
    summary.added = 1;
    summary.updated = 1;
    EXPECT_EQ(syncSummaryText(summary, SyncMode::update),
              "Update finished: 1 added, 1 updated, 1 unchanged, 0 failed of the 6 folders; 1 "
              "name held by more than one row (left alone); 1 row without a folder (kept).\n");
    // The update line has its own failed count, while a diff gives failures a sentence at the end.
    // The stop comes first and uses reached, 4 of 6; the counts still refer to all 6 folders.
    summary.failed = 2;
    summary.firstError = "Data too long";
    summary.interrupted = true;
    summary.reached = 4;
    EXPECT_EQ(syncSummaryText(summary, SyncMode::diff),
              "Interrupted after 4 of the 6 folders; a later run deals with the rest.\n"
              "Not in step: 1 new, 1 changed, 1 unchanged of the 6 folders; 1 name held by more "
              "than one row (left alone); 1 row without a folder (kept).\n"
              "2 folders could not be compared. The first error was: Data too long\n");
}

}  // namespace
}  // namespace varnel::convert::cli
