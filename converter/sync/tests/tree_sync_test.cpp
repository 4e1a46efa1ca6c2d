// The tree compared with the table, and the table brought in step, against the sandbox server.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <thread>

#include "cutting_proxy.hpp"
#include "failing_allocation.hpp"
#include "item_tree.hpp"
#include "refusing_proxy.hpp"
#include "run/conversion_run.hpp"
#include "sandbox.hpp"
#include "settings/windows1252.hpp"
#include "sync/tree_sync.hpp"
#include "test_database.hpp"
#include "unreadable_file.hpp"

namespace varnel::convert {
namespace {

namespace fs = std::filesystem;
using testing::expectedRow;
using testing::ItemFiles;
using testing::QuietProgress;
using testing::TempFolder;
using testing::typicalItem;
using testing::writeBytes;
using testing::writeItem;
using testing::writeNumberedItems;
using Rows = std::vector<std::vector<std::string>>;

constexpr std::string_view kConverterColumns =
    "SELECT cust, height, inroom, iss, loc, name, hsit, type, var, buyid, stack "
    "FROM furniture_template ORDER BY buyid, id";

class TreeSync : public ::testing::Test {
protected:
    void SetUp() override { useServer(varnel::testing::sandboxServer()); }

    // Each mode logs in as an account of its own that holds exactly the rights it needs.
    enum Mode { kCompare, kUpdate, kConvert };
    static constexpr std::array<std::string_view, 3> kRights = {"SELECT", "SELECT, INSERT, UPDATE",
                                                                "SELECT, INSERT"};

    void useServer(const varnel::testing::SandboxServer& server) {
        server_ = server;
        database_ = varnel::testing::createScratchDatabase(
            server_, varnel::testing::testDatabaseName("sync"));
        for (std::size_t mode = 0; mode < kRights.size(); ++mode) {
            accounts_[mode] = varnel::testing::createAccount(
                server_, database_, database_ + "_" + std::to_string(mode), kRights[mode]);
        }
        writeSettings();
    }

    // Points every mode's settings file at `server_` (after a restart, its port).
    void writeSettings() {
        for (std::size_t mode = 0; mode < kRights.size(); ++mode) {
            accounts_[mode].host = server_.host;
            accounts_[mode].port = server_.port;
            varnel::testing::writeConfigurationIni(settingsFile(static_cast<Mode>(mode)),
                                                   accounts_[mode], database_);
        }
    }

    fs::path settingsFile(Mode mode) const {
        return workspace_.path() / ("configuration" + std::to_string(mode) + ".ini");
    }

    SyncSummary sync(bool update, bool dryRun = false, ProgressSink* progress = nullptr,
                     const std::atomic<bool>* stop = nullptr) {
        QuietProgress quiet;
        SyncOptions options{update, dryRun, stop};
        return runSync(root_.text(), settingsFile(update && !dryRun ? kUpdate : kCompare).string(),
                       progress ? *progress : quiet, options);
    }
    SyncSummary diff() { return sync(false); }
    SyncSummary update() { return sync(true); }

    RunSummary runConverter() {
        QuietProgress progress;
        RunOptions options;
        options.requireTargetTable = true;
        return runConversion(root_.text(), settingsFile(kConvert).string(), progress, options);
    }
    void convert() {
        const RunSummary run = runConverter();
        ASSERT_EQ(run.failed, 0) << run.firstError;
    }

    Rows rows(std::string_view sql = kConverterColumns) const {
        return varnel::testing::queryRows(server_, database_, sql);
    }
    void execute(std::string_view sql) const {
        varnel::testing::queryRows(server_, database_, sql);
    }

    TempFolder workspace_;
    TempFolder root_;
    varnel::testing::SandboxServer server_;
    std::string database_;
    std::array<varnel::testing::SandboxServer, 3> accounts_;
};

// One item file changed after the run, and the field it gives now.
struct FieldCase {
    const char* what;
    std::string file;                  // below the item folder
    std::optional<std::string> bytes;  // nothing: the file is removed
    std::string column;
};

void PrintTo(const FieldCase& fieldCase, std::ostream* out) {
    *out << fieldCase.what;
}

class SingleFieldChange : public TreeSync, public ::testing::WithParamInterface<FieldCase> {};

// Each converter column changed alone is seen by the diff with its stored and new value, and the
// update writes exactly it: id, the other columns and a column of the administrator's stay.
TEST_P(SingleFieldChange, IsSeenByTheDiffAndWrittenByTheUpdateAlone) {
    const FieldCase& change = GetParam();
    ItemFiles files = typicalItem("lamp");
    writeItem(root_.path(), "Lamp", files);
    writeItem(root_.path(), "Chair", typicalItem("chair"));
    convert();
    execute("ALTER TABLE furniture_template ADD price INT NOT NULL DEFAULT 0");
    execute("UPDATE furniture_template SET price = 42");
    const Rows before = rows("SELECT id, buyid, price FROM furniture_template ORDER BY id");
    const std::vector<std::string> storedRow = expectedRow("Lamp", files);

    if (change.bytes) {
        writeBytes(root_.path() / "Lamp" / change.file, *change.bytes);
        files[change.file] = *change.bytes;
    } else {
        fs::remove(root_.path() / "Lamp" / change.file);
        files.erase(change.file);
    }
    const std::vector<std::string> nowRow = expectedRow("Lamp", files);
    const auto column = static_cast<std::size_t>(
        std::find(kFurniColumns.begin(), kFurniColumns.end(), change.column) -
        kFurniColumns.begin());
    ASSERT_LT(column, kFurniColumns.size());

    const SyncSummary found = diff();
    EXPECT_FALSE(found.inStep());
    EXPECT_EQ(found.unchanged, 1);
    EXPECT_TRUE(found.newItems.empty());
    EXPECT_TRUE(found.rowsWithoutFolder.empty());
    ASSERT_EQ(found.changedItems.size(), 1u);
    EXPECT_EQ(found.changedItems[0].buyid, "Lamp");
    ASSERT_EQ(found.changedItems[0].fields.size(), 1u);
    const FieldChange& field = found.changedItems[0].fields[0];
    EXPECT_EQ(kFurniColumns[field.field], change.column);
    EXPECT_EQ(field.stored, storedRow[column]);
    EXPECT_EQ(field.now, nowRow[column]);
    EXPECT_NE(field.stored, field.now);
    EXPECT_EQ(field.fileMissing, !change.bytes.has_value());

    const SyncSummary updated = update();
    EXPECT_EQ(updated.updated, 1);
    EXPECT_EQ(updated.added, 0);
    EXPECT_EQ(updated.unchanged, 1);
    EXPECT_EQ(updated.failed, 0) << updated.firstError;
    EXPECT_EQ(rows(), (Rows{expectedRow("Chair", typicalItem("chair")), nowRow}));
    EXPECT_EQ(rows("SELECT id, buyid, price FROM furniture_template ORDER BY id"), before);
    EXPECT_TRUE(diff().inStep());
}

INSTANTIATE_TEST_SUITE_P(
    EveryConverterColumn, SingleFieldChange,
    ::testing::Values(
        FieldCase{"CrLfInsideCust", "cust.txt", "0,\r\n1,0", "cust"},
        FieldCase{"Windows1252BytesInHeight", "height.txt", "1\x80\xE9\xFF", "height"},
        FieldCase{"Inroom", "inroom.txt", "0", "inroom"}, FieldCase{"Is", "is.txt", "2", "iss"},
        FieldCase{"Loc", "loc.txt", "3,4", "loc"},
        FieldCase{"NameWithControlBytes", "name.txt", "Lamp\t\x01\r\n", "name"},
        FieldCase{"SitHeight", "sitheight.txt", "0.75", "hsit"},
        FieldCase{"Type", "type.txt", "lamp_b", "type"},
        FieldCase{"EmptyVar", "var.txt", "", "var"},
        FieldCase{"MissingNameFile", "name.txt", std::nullopt, "name"},
        FieldCase{"Stack", "stack.txt", "5", "stack"},
        FieldCase{"MissingStackAgainstStoredOne", "stack.txt", std::nullopt, "stack"}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.what); });

// An item file that is there but cannot be read says nothing of the item: the item fails, with
// the file and why, and its row is neither reported changed nor written. Each kind of such a
// file, in place of a required file and of stack.txt, each in a folder of its own.
TEST_F(TreeSync, AnItemFileThatCannotBeReadFailsItsItemAndItsRowStays) {
    writeItem(root_.path(), "Chair", typicalItem("chair"));
    std::vector<std::pair<std::string, const testing::UnreadableKind*>> lamps;
    for (const testing::UnreadableKind& kind : testing::unreadableKinds()) {
        for (const char* file : {"name.txt", "stack.txt"}) {
            const std::string name = "Lamp " + std::to_string(lamps.size());
            writeItem(root_.path(), name, typicalItem(name));
            lamps.emplace_back(name + "/" + file, &kind);
        }
    }
    convert();
    writeBytes(root_.path() / "Chair" / "type.txt", "chair_b");  // a change that is written
    std::int64_t unreadable = 0;
    std::string firstFile;
    for (const auto& [file, kind] : lamps) {
        if (!kind->make(root_.path() / file)) {
            std::cout << "not tried here: " << kind->what << "\n";
            continue;
        }
        if (unreadable++ == 0) firstFile = root_.text() + "/" + file + " ";
    }
    const Rows before = rows();

    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "diff");
        const SyncSummary found = sync(update);
        EXPECT_EQ(found.failed, unreadable);
        EXPECT_EQ(found.firstError.rfind(firstFile, 0), 0u) << found.firstError;
        EXPECT_NE(found.firstError.find("the row of \"Lamp 0\" was left as it is"),
                  std::string::npos)
            << found.firstError;
        ASSERT_EQ(found.changedItems.size(), 1u);
        EXPECT_EQ(found.changedItems[0].buyid, "Chair");
        EXPECT_EQ(found.unchanged, static_cast<std::int64_t>(lamps.size()) - unreadable);
        EXPECT_TRUE(found.newItems.empty());
        EXPECT_EQ(found.updated, update ? 1 : 0);
    }
    Rows expected = before;
    expected[0][FurniRow::type] = "chair_b";  // Chair comes first
    EXPECT_EQ(rows(), expected);
}

// A folder being refilled, none of its files there yet, says nothing of its item: its row stays.
// A new folder without any item file (.svn) is no item: not added. Both fail, and are named.
TEST_F(TreeSync, AFolderWithoutAnyItemFileNeverChangesARowAndIsNoNewItem) {
    writeItem(root_.path(), "Chair", typicalItem("chair"));
    writeItem(root_.path(), "Lamp", typicalItem("lamp"));
    convert();
    for (const auto& [file, bytes] : typicalItem("lamp")) fs::remove(root_.path() / "Lamp" / file);
    writeItem(root_.path(), ".svn", {{"entries", "12"}});
    const Rows before = rows();

    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "diff");
        const SyncSummary found = sync(update);
        EXPECT_EQ(found.failed, 2);
        EXPECT_EQ(found.itemsWithoutFiles, (std::vector<std::string>{".svn", "Lamp"}));
        EXPECT_EQ(found.firstError, noItemFileMessage(".svn"));
        EXPECT_TRUE(found.newItems.empty());
        EXPECT_TRUE(found.changedItems.empty());
        EXPECT_EQ(found.unchanged, 1);
        EXPECT_EQ(found.added + found.updated, 0);
        EXPECT_EQ(rows(), before);
    }
}

// An unexpected error half way through a batch (memory refused when a new name is listed):
// every folder of that batch not counted yet counts failed, so that the counts add up.
TEST_F(TreeSync, AnUnexpectedErrorCountsEveryFolderOfItsBatchThatWasNotCounted) {
    constexpr int kPresent = 40;
    writeNumberedItems(root_.path(), 100, kPresent);
    convert();
    // Sorted after the numbers; the long name's own copy into the list of new names fails.
    const std::string longName(200, 'y');
    for (const std::string& name : {longName, std::string("z1"), std::string("z2")})
        writeItem(root_.path(), name, typicalItem("new"));
    class FailAfterTheFirstBatch : public QuietProgress {
    public:
        void itemsDone(std::int64_t, std::int64_t) override {
            if (!armed) testing::failNextAllocationOf(201);
            armed = true;
        }
        bool armed = false;
    } progress;
    const SyncSummary found = sync(false, false, &progress);
    testing::failNextAllocationOf(0);
    EXPECT_NE(found.runError.find("bad_alloc"), std::string::npos) << found.runError;
    EXPECT_EQ(found.reached, kPresent + 3);
    EXPECT_GE(found.failed, 3);  // the long name and the two after it, at least
    EXPECT_EQ(found.unchanged + found.failed +
                  static_cast<std::int64_t>(found.newItems.size() + found.changedItems.size()),
              kPresent + 3)
        << found.unchanged << " unchanged, " << found.failed << " failed";
}

TEST_F(TreeSync, AMissingStackFileMatchesAStoredZero) {
    ItemFiles files = typicalItem("lamp");
    files.erase("stack.txt");
    writeItem(root_.path(), "Lamp", files);
    convert();
    EXPECT_EQ(rows("SELECT stack FROM furniture_template"), Rows{{"0"}});
    const SyncSummary found = diff();
    EXPECT_TRUE(found.inStep());
    EXPECT_EQ(found.unchanged, 1);
}

// Names equal under buyid's collation are one item; a name held twice is reported and left
// alone; a row without a folder is reported and kept; the new item is added.
TEST_F(TreeSync, CollationEqualNamesDuplicatedNamesAndRowsWithoutAFolder) {
    writeItem(root_.path(), "Lamp", typicalItem("lamp"));
    writeItem(root_.path(), "Sofa", typicalItem("sofa"));
    writeItem(root_.path(), "Table", typicalItem("table"));
    convert();
    execute("UPDATE furniture_template SET buyid = 'lamp' WHERE buyid = 'Lamp'");
    execute(
        "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, "
        "buyid, stack) SELECT cust, '9', inroom, iss, loc, name, hsit, type, var, 'SOFA', stack "
        "FROM furniture_template WHERE buyid = 'Sofa'");
    execute(
        "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, "
        "buyid, stack) VALUES ('', '', '', '', '', 'gone', '', '', '', 'Gone', '0')");
    writeItem(root_.path(), "Chair", typicalItem("chair"));
    const Rows ids = rows("SELECT id FROM furniture_template WHERE buyid = 'sofa' ORDER BY id");
    ASSERT_EQ(ids.size(), 2u);
    const Rows before = rows();

    for (const bool dryRun : {false, true}) {
        const SyncSummary found = dryRun ? sync(true, true) : diff();
        EXPECT_FALSE(found.inStep());
        EXPECT_EQ(found.newItems, std::vector<std::string>{"Chair"});
        EXPECT_TRUE(found.changedItems.empty());
        EXPECT_EQ(found.unchanged, 2);  // Lamp as lamp, Table
        ASSERT_EQ(found.duplicatedItems.size(), 1u);
        EXPECT_EQ(found.duplicatedItems[0].buyid, "Sofa");
        EXPECT_EQ(found.duplicatedItems[0].ids, (std::vector<std::string>{ids[0][0], ids[1][0]}));
        ASSERT_EQ(found.rowsWithoutFolder.size(), 1u);
        EXPECT_EQ(found.rowsWithoutFolder[0].buyid, "Gone");
        EXPECT_EQ(rows(), before);
    }

    const SyncSummary updated = update();
    EXPECT_EQ(updated.added, 1);
    EXPECT_EQ(updated.updated, 0);
    EXPECT_EQ(updated.unchanged, 2);
    EXPECT_EQ(updated.failed, 0) << updated.firstError;
    EXPECT_EQ(updated.duplicatedItems.size(), 1u);
    EXPECT_EQ(updated.rowsWithoutFolder.size(), 1u);
    Rows expected = before;
    expected.push_back(expectedRow("Chair", typicalItem("chair")));
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a[FurniRow::buyid] < b[FurniRow::buyid]; });
    EXPECT_EQ(rows("SELECT cust, height, inroom, iss, loc, name, hsit, type, var, buyid, stack "
                   "FROM furniture_template ORDER BY BINARY buyid, id"),
              expected);
}

// Many batches, each matched while the one before is compared and written: every folder is
// seen once, in its own batch, whatever batch its change or its newness falls in.
TEST_F(TreeSync, EveryFolderOfManyBatchesIsComparedOnceAndTheUpdateEndsInStep) {
    constexpr int kItems = 3000;
    writeNumberedItems(root_.path(), 100000, kItems);
    convert();
    std::vector<std::string> changed;
    for (int i = 5; i < kItems; i += 397) {
        const std::string name = std::to_string(100000 + i);
        writeItem(root_.path(), name, typicalItem("changed " + name));
        changed.push_back(name);
    }
    std::vector<std::string> fresh;
    for (int i = 0; i < 5; ++i) fresh.push_back("z" + std::to_string(i));
    for (const std::string& name : fresh) writeItem(root_.path(), name, typicalItem(name));

    const SyncSummary found = diff();
    EXPECT_EQ(found.newItems, fresh);
    std::vector<std::string> changedNames;
    for (const ChangedItem& item : found.changedItems) changedNames.push_back(item.buyid);
    EXPECT_EQ(changedNames, changed);
    EXPECT_EQ(found.unchanged, kItems - static_cast<std::int64_t>(changed.size()));
    EXPECT_EQ(found.failed, 0) << found.firstError;

    const SyncSummary updated = update();
    EXPECT_EQ(updated.added, static_cast<std::int64_t>(fresh.size()));
    EXPECT_EQ(updated.updated, static_cast<std::int64_t>(changed.size()));
    EXPECT_EQ(updated.failed, 0) << updated.firstError;
    EXPECT_TRUE(diff().inStep());
}

// Two folders whose names are equal under the collation: the later one is not compared, and an
// update adds one row, as the run does.
TEST_F(TreeSync, FoldersWithCollationEqualNamesGiveOneRow) {
    writeItem(root_.path(), "Lamp", typicalItem("upper"));
    writeItem(root_.path(), "lamp", typicalItem("lower"));
    const SyncSummary updated = update();
    EXPECT_EQ(updated.added, 1);
    EXPECT_EQ(updated.sameNameFolders, std::vector<std::string>{"lamp"});
    EXPECT_EQ(rows(), Rows{expectedRow("Lamp", typicalItem("upper"))});
    EXPECT_TRUE(diff().inStep());
}

// A folder whose name equals an earlier one's under the collation stands for it when the
// earlier one's insert is refused, as in the run: the update adds exactly the run's rows, whether
// the two share a batch ("x0", "x0 ") or not ("A0", "a0"), and down a chain of refusals.
TEST_F(TreeSync, AFolderEqualToAnEarlierRefusedOneIsAddedAsTheRunAddsIt) {
    ItemFiles tooLong = typicalItem("long");
    tooLong["cust.txt"] = std::string(70000, 'c');  // the column holds 65,535 bytes
    for (const char* name : {"A0", "x0", "Y0", "y0"}) writeItem(root_.path(), name, tooLong);
    std::vector<std::string> added;
    for (int i = 0; i < 20; ++i) added.push_back((i < 10 ? "B0" : "B") + std::to_string(i));
    for (const char* name : {"C0", "a0", "x0 ", "y0 "}) added.push_back(name);
    for (const std::string& name : added) writeItem(root_.path(), name, typicalItem(name));
    writeItem(root_.path(), "c0", typicalItem("c0"));  // "C0" is added: only that one

    const RunSummary run = runConverter();
    EXPECT_EQ(run.added, static_cast<std::int64_t>(added.size()));
    EXPECT_EQ(run.failed, 4);
    const Rows converted = rows();
    Rows expected;
    for (const std::string& name : added) expected.push_back(expectedRow(name, typicalItem(name)));
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a[FurniRow::buyid] < b[FurniRow::buyid]; });
    EXPECT_EQ(rows("SELECT cust, height, inroom, iss, loc, name, hsit, type, var, buyid, stack "
                   "FROM furniture_template ORDER BY BINARY buyid"),
              expected);
    execute("DELETE FROM furniture_template");

    const SyncSummary updated = update();
    EXPECT_EQ(updated.added, run.added);
    EXPECT_EQ(updated.failed, run.failed);
    EXPECT_EQ(updated.sameNameFolders, std::vector<std::string>{"c0"});
    EXPECT_EQ(rows(), converted);
}

// A server that lacks WEIGHT_STRING (as MySQL 5.5 does), or refuses many names in one
// statement, still has the dry run and the diff find the names equal under the collation, across
// groups of names too: the server's own comparison decides.
TEST_F(TreeSync, EqualNamesAreFoundWithoutSortKeysAndWithoutBatches) {
    std::vector<std::string> fresh = {"CAFE"};
    for (int i = 0; i < 300; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "Q%03d", i);
        fresh.push_back(name);
    }
    for (const std::string& name : fresh) writeItem(root_.path(), name, typicalItem(name));
    const std::vector<std::string> same = {"Café", "cafe", "cafe ", "q150"};
    for (const std::string& name : same) writeItem(root_.path(), name, typicalItem(name));

    using varnel::testing::RefusingProxy;
    for (const RefusingProxy::Refusal& refusal :
         {RefusingProxy::Refusal{"WEIGHT_STRING", 1305, "42000",
                                 "FUNCTION sync.WEIGHT_STRING does not exist", -1},
          RefusingProxy::syntaxError("UNION ALL")}) {
        SCOPED_TRACE(refusal.marker);
        RefusingProxy proxy(server_.host, server_.port, refusal);
        varnel::testing::SandboxServer viaProxy = accounts_[kCompare];
        viaProxy.port = proxy.port();
        varnel::testing::writeConfigurationIni(settingsFile(kCompare), viaProxy, database_);

        QuietProgress progress;
        RunOptions dryRun;
        dryRun.dryRun = true;
        dryRun.requireTargetTable = true;
        const RunSummary looked =
            runConversion(root_.text(), settingsFile(kCompare).string(), progress, dryRun);
        EXPECT_EQ(looked.newItems, fresh);
        EXPECT_EQ(looked.sameAsEarlier, static_cast<std::int64_t>(same.size()));
        EXPECT_EQ(looked.failed, 0) << looked.firstError;

        const SyncSummary found = diff();
        EXPECT_EQ(found.newItems, fresh);
        EXPECT_EQ(found.sameNameFolders, same);
        EXPECT_EQ(found.failed, 0) << found.firstError;
        EXPECT_TRUE(found.rowsWithoutFolderKnown);
        EXPECT_GT(proxy.refused(), 0);
    }
}

// The server dies in the middle of an update: every folder is counted once, no row counted
// updated lacks its new values, and after a restart the next update ends in step.
TEST_F(TreeSync, ServerKilledMidUpdateThenTheNextUpdateEndsInStep) {
    TempFolder sandboxState;
    varnel::testing::PrivateSandbox sandbox(sandboxState.path() / "sandbox");
    useServer(sandbox.server());
    constexpr int kItems = 3000;
    writeNumberedItems(root_.path(), 500000, kItems);
    convert();
    // A third of the items changed, a sixth new.
    for (int i = 0; i < kItems; i += 3)
        writeBytes(root_.path() / std::to_string(500000 + i) / "name.txt", "renamed");
    writeNumberedItems(root_.path(), 600000, kItems / 6);

    class HalfwaySignal : public ProgressSink {
    public:
        double maximum() const override { return 100.0; }
        void setValue(float value) override {
            if (value >= 50.0f && !halfway.exchange(true)) halfway.notify_one();
        }
        std::atomic<bool> halfway = false;
    } progress;
    std::thread killer([&] {
        progress.halfway.wait(false);
        sandbox.kill();
    });
    const SyncSummary first = sync(true, false, &progress);
    killer.join();

    const std::int64_t total = kItems + kItems / 6;
    EXPECT_EQ(first.total, total);
    EXPECT_EQ(first.added + first.updated + first.unchanged + first.failed, total);
    EXPECT_GT(first.failed, 0);
    EXPECT_FALSE(first.firstError.empty());
    EXPECT_FALSE(first.rowsWithoutFolderKnown);

    sandbox.start();
    server_ = sandbox.server();
    writeSettings();
    EXPECT_LE(
        first.updated,
        std::stoll(rows("SELECT COUNT(*) FROM furniture_template WHERE name = 'renamed'")[0][0]));
    EXPECT_LE(first.added, std::stoll(rows("SELECT COUNT(*) FROM furniture_template WHERE buyid "
                                           ">= '600000'")[0][0]));

    const SyncSummary second = update();
    EXPECT_EQ(second.failed, 0) << second.firstError;
    EXPECT_EQ(second.added + second.updated + second.unchanged, total);
    EXPECT_TRUE(diff().inStep());
    EXPECT_EQ(rows("SELECT COUNT(*), SUM(name = 'renamed') FROM furniture_template"),
              (Rows{{std::to_string(total), std::to_string(kItems / 3)}}));
}

// The update opens its own connection first and its matching connection second. A link cut
// that drops the matching connection alone mid-update loses no folder: the update's own
// connection matches the rest, and it ends in step.
TEST_F(TreeSync, AMatchingConnectionLostMidUpdateLeavesTheOwnConnectionToMatchTheRest) {
    constexpr int kItems = 1200;
    constexpr int kCutAfter = 200;
    writeNumberedItems(root_.path(), 500000, kItems);
    convert();
    for (int i = 0; i < kItems; i += 3)
        writeBytes(root_.path() / std::to_string(500000 + i) / "name.txt", "renamed");
    writeNumberedItems(root_.path(), 600000, kItems / 6);
    varnel::testing::CuttingProxy proxy(server_.host, server_.port);
    varnel::testing::SandboxServer viaProxy = accounts_[kUpdate];
    viaProxy.port = proxy.port();
    varnel::testing::writeConfigurationIni(settingsFile(kUpdate), viaProxy, database_);

    // On the update's own thread, while the next batch may be being matched.
    class CutAfter : public QuietProgress {
    public:
        explicit CutAfter(varnel::testing::CuttingProxy& proxy) : proxy_(proxy) {}
        void itemsDone(std::int64_t done, std::int64_t total) override {
            if (cut || done < kCutAfter || done >= total) return;
            proxy_.cut(2);
            cut = true;
        }
        bool cut = false;

    private:
        varnel::testing::CuttingProxy& proxy_;
    } progress(proxy);
    const SyncSummary updated = sync(true, false, &progress);

    ASSERT_TRUE(progress.cut);
    const std::int64_t total = kItems + kItems / 6;
    EXPECT_EQ(updated.total, total);
    EXPECT_EQ(updated.failed, 0) << updated.firstError;
    EXPECT_EQ(updated.added, kItems / 6);
    EXPECT_EQ(updated.updated, kItems / 3);
    EXPECT_EQ(updated.unchanged, kItems - kItems / 3);
    EXPECT_TRUE(updated.rowsWithoutFolderKnown);
    EXPECT_TRUE(diff().inStep());
}

// A stop request ends the update after the current batch; a later update finishes the work.
TEST_F(TreeSync, AStopRequestEndsTheUpdateAfterTheCurrentBatchAndALaterOneFinishes) {
    writeNumberedItems(root_.path(), 100, 200);
    convert();
    for (int i = 0; i < 200; i += 2)
        writeBytes(root_.path() / std::to_string(100 + i) / "type.txt", "t");
    class StopOnFirstBatch : public QuietProgress {
    public:
        void itemsDone(std::int64_t done, std::int64_t) override {
            lastDone = done;
            stop = true;
        }
        std::atomic<bool> stop = false;
        std::int64_t lastDone = 0;
    } progress;
    const SyncSummary first = sync(true, false, &progress, &progress.stop);
    EXPECT_TRUE(first.interrupted);
    EXPECT_EQ(first.reached, progress.lastDone);
    EXPECT_LT(first.reached, 200);
    EXPECT_EQ(first.updated + first.unchanged, first.reached);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM furniture_template WHERE type = 't'"),
              Rows{{std::to_string(first.updated)}});

    const SyncSummary second = update();
    EXPECT_FALSE(second.interrupted);
    EXPECT_EQ(second.updated, 100 - first.updated);
    EXPECT_TRUE(diff().inStep());
}

// Without transactions the rows are updated one statement each, with the same result.
TEST_F(TreeSync, ATableWithoutTransactionsIsUpdatedRowByRow) {
    execute("ALTER TABLE furniture_template ENGINE=MyISAM");
    writeNumberedItems(root_.path(), 100, 40);
    convert();
    for (int i = 0; i < 40; i += 4)
        writeBytes(root_.path() / std::to_string(100 + i) / "loc.txt", "9");
    const SyncSummary updated = update();
    EXPECT_EQ(updated.updated, 10);
    EXPECT_EQ(updated.unchanged, 30);
    EXPECT_TRUE(diff().inStep());
}

// A transaction of updates refused by a deadlock runs once more, then row by row, where a row so
// refused runs once more before it fails; the other rows are updated either way.
TEST_F(TreeSync, UpdatesRefusedByADeadlockAreRetriedThenGoRowByRow) {
    struct Case {
        int refusals;
        bool refusedItemFails;
    };
    writeNumberedItems(root_.path(), 1000, 300);
    convert();
    for (int i = 0; i < 300; i += 3)
        writeBytes(root_.path() / std::to_string(1000 + i) / "var.txt", "new var");
    execute(
        "CREATE TABLE refusals (n INT NOT NULL) ENGINE=MyISAM; INSERT INTO refusals VALUES (0)");
    execute(
        "CREATE TRIGGER deadlock BEFORE UPDATE ON furniture_template FOR EACH ROW "
        "IF NEW.buyid = '1270' AND (SELECT n FROM refusals) > 0 THEN "
        "UPDATE refusals SET n = n - 1; "
        "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'Deadlock found'; "
        "END IF");
    for (const Case& c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{4, true}}) {
        SCOPED_TRACE(std::to_string(c.refusals) + " refusals");
        execute("UPDATE furniture_template SET var = 'old var'");
        execute("UPDATE refusals SET n = " + std::to_string(c.refusals));
        const SyncSummary updated = update();
        EXPECT_EQ(rows("SELECT n FROM refusals"), Rows{{"0"}});
        EXPECT_EQ(updated.failed, c.refusedItemFails ? 1 : 0) << updated.firstError;
        EXPECT_EQ(updated.updated, 300 - updated.failed);
        EXPECT_EQ(rows("SELECT COUNT(*) FROM furniture_template WHERE var = 'new var'"),
                  Rows{{std::to_string(100 - updated.failed)}});
        EXPECT_EQ(rows("SELECT var FROM furniture_template WHERE buyid = '1270'"),
                  Rows{{c.refusedItemFails ? "old var" : "new var"}});
        if (c.refusedItemFails) {
            EXPECT_NE(updated.firstError.find("Deadlock found"), std::string::npos);
            EXPECT_EQ(update().updated, 1);
        }
        EXPECT_TRUE(diff().inStep());
    }
}

}  // namespace
}  // namespace varnel::convert
