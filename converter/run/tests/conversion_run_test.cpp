// The conversion run against a real MariaDB server (the test sandbox).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

#include "answer_dropping_proxy.hpp"
#include "cutting_proxy.hpp"
#include "item_tree.hpp"
#include "items/furni_item.hpp"
#include "refusing_proxy.hpp"
#include "run/batch_lookup.hpp"
#include "run/batch_writer.hpp"
#include "run/conversion_run.hpp"
#include "run/lookup_connection.hpp"
#include "sandbox.hpp"
#include "settings/mod_mysql.hpp"
#include "settings/windows1252.hpp"
#include "silencing_proxy.hpp"
#include "test_database.hpp"

namespace varnel::convert {
namespace {

namespace fs = std::filesystem;
using testing::expectedRow;
using testing::ItemFiles;
using testing::TempFolder;
using testing::typicalItem;
using testing::writeItem;
using testing::writeNumberedItems;
using Rows = std::vector<std::vector<std::string>>;

constexpr std::string_view kAllColumns =
    "SELECT cust, height, inroom, iss, loc, name, hsit, type, var, buyid, stack "
    "FROM furniture_template ORDER BY id";

class RecordingProgress : public ProgressSink {
public:
    explicit RecordingProgress(double maximum = 100.0) : maximum_(maximum) {}
    double maximum() const override { return maximum_; }
    void setValue(float value) override { values.push_back(value); }
    std::vector<float> values;

private:
    double maximum_;
};

// Each test converts into a scratch database of its own, named after the test.
class ConversionRun : public ::testing::Test {
protected:
    void SetUp() override { useDatabase(varnel::testing::sandboxServer(), ""); }

    void useDatabase(const varnel::testing::SandboxServer& server, const std::string& suffix) {
        server_ = server;
        database_ = varnel::testing::createScratchDatabase(
            server_, varnel::testing::testDatabaseName("convert", suffix));
        varnel::testing::writeConfigurationIni(settingsFile(), server_, database_);
    }

    fs::path settingsFile() const { return workspace_.path() / "configuration.ini"; }

    // From now on the run logs in as an account holding exactly `rights` on furniture_template.
    void useAccount(const std::string& rights) {
        const varnel::testing::SandboxServer account = varnel::testing::createAccount(
            server_, database_, database_ + "_" + std::to_string(++accounts_), rights);
        varnel::testing::writeConfigurationIni(settingsFile(), account, database_);
    }

    // From now on the run reaches the server through a proxy listening on `port`.
    void connectThrough(int port) {
        varnel::testing::SandboxServer viaProxy = server_;
        viaProxy.port = port;
        varnel::testing::writeConfigurationIni(settingsFile(), viaProxy, database_);
    }

    RunSummary dryRun(const std::string& rootText) {
        RecordingProgress progress;
        RunOptions options;
        options.dryRun = true;
        return runConversion(rootText, settingsFile().string(), progress, options);
    }

    RunSummary run(const std::string& rootText, ProgressSink& progress) {
        return runConversion(rootText, settingsFile().string(), progress);
    }
    RunSummary run(const std::string& rootText) {
        RecordingProgress progress;
        return run(rootText, progress);
    }

    Rows rows(std::string_view sql = kAllColumns) const {
        return varnel::testing::queryRows(server_, database_, sql);
    }
    std::int64_t rowCount() const {
        return std::stoll(rows("SELECT COUNT(*) FROM furniture_template")[0][0]);
    }

    // Runs again: exactly the items missing from the table are added, and the table then holds
    // `expected`, the rows of every item in buyid order.
    void expectARunAddsExactlyTheMissingItems(const Rows& expected) {
        expectARunAddsExactlyTheMissingItems(root_.text(), expected);
    }
    void expectARunAddsExactlyTheMissingItems(const std::string& rootText, const Rows& expected) {
        const std::int64_t kept = rowCount();
        const RunSummary again = run(rootText);
        EXPECT_EQ(again.added, static_cast<std::int64_t>(expected.size()) - kept);
        EXPECT_EQ(again.skipped, kept);
        EXPECT_EQ(again.failed, 0) << again.firstError;
        EXPECT_EQ(rows("SELECT cust, height, inroom, iss, loc, name, hsit, type, var, buyid, "
                       "stack FROM furniture_template ORDER BY buyid"),
                  expected);
    }

    TempFolder workspace_;
    TempFolder root_;
    varnel::testing::SandboxServer server_;
    std::string database_;
    int accounts_ = 0;
};

TEST_F(ConversionRun, ThreeNewItemsAreInsertedInNameOrderAndTheBarEndsAtItsMaximum) {
    ItemFiles withoutStack = typicalItem("nine");
    withoutStack.erase("stack.txt");
    ItemFiles withApostrophe = typicalItem("quote");
    withApostrophe["name.txt"] = "O'Brien's \"chair\"\r\n";
    writeItem(root_.path(), "9", withoutStack);
    writeItem(root_.path(), "it's", withApostrophe);
    writeItem(root_.path(), "10", typicalItem("ten"));

    RecordingProgress progress(250);
    const RunSummary summary = run(root_.text(), progress);

    EXPECT_EQ(summary.text(),
              "Conversion finished, 3 of the in total 3 folders have been added to the MySQL "
              "table 'furniture_template'");
    const double step = 250.0 / 3;  // in double, then each value to single precision
    EXPECT_EQ(progress.values,
              (std::vector<float>{static_cast<float>(step), static_cast<float>(step * 2), 250.0f}));
    EXPECT_EQ(rows(), (Rows{expectedRow("10", typicalItem("ten")), expectedRow("9", withoutStack),
                            expectedRow("it's", withApostrophe)}));
    EXPECT_EQ(rows("SELECT stack FROM furniture_template WHERE buyid = '9'"), (Rows{{"0"}}));
}

TEST_F(ConversionRun, ItemsAlreadyPresentAreSkippedAndLeftAsTheyAre) {
    for (const char* name : {"1", "2", "3"}) writeItem(root_.path(), name, typicalItem(name));
    ASSERT_EQ(run(root_.text()).added, 3);
    const Rows before = rows();
    // Files that changed since must not reach the table: present items are not read again.
    writeItem(root_.path(), "2", typicalItem("changed"));

    const RunSummary again = run(root_.text());
    EXPECT_EQ(again.text(),
              "Conversion finished, 0 of the in total 3 folders have been added to the MySQL table "
              "'furniture_template', 3 of them already existed and have been skipped.");
    EXPECT_EQ(rows(), before);
}

TEST_F(ConversionRun, ANewItemAmongPresentOnesIsTheOnlyOneAdded) {
    writeItem(root_.path(), "1", typicalItem("1"));
    ASSERT_EQ(run(root_.text()).added, 1);
    writeItem(root_.path(), "0", typicalItem("0"));
    const RunSummary summary = run(root_.text());
    EXPECT_EQ(summary.text(),
              "Conversion finished, 1 of the in total 2 folders have been added to the MySQL table "
              "'furniture_template', 1 of them already existed and have been skipped.");
    EXPECT_EQ(rows("SELECT buyid FROM furniture_template ORDER BY id"), (Rows{{"1"}, {"0"}}));
}

TEST_F(ConversionRun, EachLookupSeesTheInsertOfTheItemBeforeIt) {
    // The table compares buyid without regard to case, so "a" is present once "A" is inserted:
    // an item's lookup must not go out before the previous item's insert.
    for (const char* name : {"A", "a", "b"}) writeItem(root_.path(), name, typicalItem(name));
    const RunSummary summary = run(root_.text());
    EXPECT_EQ(summary.added, 2);
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(rows("SELECT buyid FROM furniture_template ORDER BY id"), (Rows{{"A"}, {"b"}}));
}

TEST_F(ConversionRun, RootTextWithOrWithoutTrailingSeparatorsGivesTheSameRows) {
    writeItem(root_.path(), "a", typicalItem("a"));
    writeItem(root_.path(), "b", typicalItem("b"));
    ASSERT_EQ(run(root_.text()).added, 2);
    const Rows plain = rows();
    for (const std::string separators : {"/", "//"}) {
        useDatabase(server_, std::to_string(separators.size()));
        EXPECT_EQ(run(root_.text() + separators).added, 2) << separators;
        EXPECT_EQ(rows(), plain) << separators;
    }
}

TEST_F(ConversionRun, ARootWithoutItemsLeavesTheBarAtZero) {
    testing::writeBytes(root_.path() / "loose.txt", "not an item");
    RecordingProgress progress;
    const RunSummary summary = run(root_.text(), progress);
    EXPECT_EQ(summary.text(),
              "Conversion finished, 0 of the in total 0 folders have been added to the MySQL "
              "table 'furniture_template'");
    EXPECT_TRUE(progress.values.empty());
    EXPECT_TRUE(rows().empty());
}

// A folder that holds none of the item files (.svn, "New folder", the server's own folders when
// the root is one level too high) is no item: not added, counted failed with why, and the dry
// run, which reads no file, says the same. The windows show this summary.
TEST_F(ConversionRun, AFolderWithoutAnyItemFileIsNoItemAndCountsFailed) {
    for (const char* name : {"1", "2"}) writeItem(root_.path(), name, typicalItem(name));
    writeItem(root_.path(), ".svn", {});
    writeItem(root_.path(), "New folder", {{"readme.txt", "not an item file"}});
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "run");
        RecordingProgress progress;
        const RunSummary summary = runConversion(root_.text(), settingsFile().string(), progress,
                                                 RunOptions{dryRun, nullptr});
        EXPECT_EQ(summary.total, 4);
        EXPECT_EQ(summary.failed, 2);
        EXPECT_EQ(summary.dealtWith(), 4);
        EXPECT_EQ(summary.firstError, noItemFileMessage(".svn"));
        EXPECT_EQ(summary.itemsWithoutFiles, (std::vector<std::string>{".svn", "New folder"}));
        if (dryRun) {
            EXPECT_EQ(summary.newItems, (std::vector<std::string>{"1", "2"}));
            EXPECT_TRUE(rows().empty());
        } else {
            EXPECT_EQ(summary.added, 2);
            EXPECT_EQ(summary.text(),
                      "Conversion finished, 2 of the in total 4 folders have been added to the "
                      "MySQL table 'furniture_template'\r\n2 of them could not be added. The "
                      "first error was: " +
                          noItemFileMessage(".svn"));
            EXPECT_EQ(rows("SELECT buyid FROM furniture_template ORDER BY buyid"),
                      (Rows{{"1"}, {"2"}}));
        }
    }
}

// The last access time of `file`, after setting it well before the file's last change, so that
// any later read moves it (relatime moves it once it is older than the change).
std::int64_t backdateAccess(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    const timespec times[2] = {{status.st_mtim.tv_sec - 86400, 0}, status.st_mtim};
    EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    return status.st_mtim.tv_sec - 86400;
}

std::int64_t accessTime(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return status.st_atim.tv_sec;
}

TEST_F(ConversionRun, ADryRunLooksEveryItemUpAndReadsAndWritesNothing) {
    for (const char* name : {"2", "4"}) writeItem(root_.path(), name, typicalItem(name));
    ASSERT_EQ(run(root_.text()).added, 2);
    const Rows before = rows();
    for (const char* name : {"1", "3", "5"}) writeItem(root_.path(), name, typicalItem(name));
    std::map<fs::path, std::int64_t> files;  // each file's backdated access time
    for (const auto& entry : fs::recursive_directory_iterator(root_.path())) {
        if (entry.is_regular_file()) files[entry.path()] = backdateAccess(entry.path());
    }

    RecordingProgress progress;
    const RunSummary summary =
        runConversion(root_.text(), settingsFile().string(), progress, RunOptions{true, nullptr});
    EXPECT_EQ(summary.newItems, (std::vector<std::string>{"1", "3", "5"}));
    EXPECT_EQ(summary.total, 5);
    EXPECT_EQ(summary.skipped, 2);
    EXPECT_EQ(summary.added, 0);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_FALSE(summary.interrupted);
    EXPECT_EQ(progress.values.size(), 5u);
    EXPECT_EQ(rows(), before);
    for (const auto& [file, backdated] : files) EXPECT_EQ(accessTime(file), backdated) << file;

    // The check above can see a read: an ordinary run reads the new items' files.
    ASSERT_EQ(run(root_.text()).added, 3);
    const fs::path newFile = root_.path() / "3" / "name.txt";
    EXPECT_NE(accessTime(newFile), files.at(newFile));
}

TEST_F(ConversionRun, AStopRequestedBeforeTheFirstItemLeavesTheTableAlone) {
    for (const char* name : {"1", "2"}) writeItem(root_.path(), name, typicalItem(name));
    const std::atomic<bool> stop = true;
    for (const bool dryRun : {false, true}) {
        RecordingProgress progress;
        const RunSummary summary = runConversion(root_.text(), settingsFile().string(), progress,
                                                 RunOptions{dryRun, &stop});
        EXPECT_TRUE(summary.interrupted) << dryRun;
        EXPECT_EQ(summary.total, 2) << dryRun;
        EXPECT_EQ(summary.added + summary.skipped + summary.failed, 0) << dryRun;
        EXPECT_TRUE(summary.newItems.empty()) << dryRun;
        EXPECT_TRUE(progress.values.empty()) << dryRun;
    }
    EXPECT_TRUE(rows().empty());
}

TEST_F(ConversionRun, BarOf1500Over1000ItemsMovesBy1Point5) {
    for (int i = 0; i < 1000; ++i)
        testing::writeBytes(root_.path() / std::to_string(10000 + i) / "stack.txt", "1");
    RecordingProgress progress(1500);
    EXPECT_EQ(run(root_.text(), progress).added, 1000);
    ASSERT_EQ(progress.values.size(), 1000u);
    EXPECT_EQ(progress.values.front(), 1.5f);
    EXPECT_EQ(progress.values.back(), 1500.0f);
    for (std::size_t i = 0; i < progress.values.size(); ++i) {
        ASSERT_EQ(progress.values[i], static_cast<float>(1.5 * static_cast<double>(i + 1))) << i;
    }
}

TEST_F(ConversionRun, ARefusedInsertCountsAsFailedWithTheDriversMessage) {
    ItemFiles tooLong = typicalItem("long");
    tooLong["cust.txt"] = std::string(70000, 'c');  // the column holds 65,535 bytes
    writeItem(root_.path(), "1", typicalItem("1"));
    writeItem(root_.path(), "2", tooLong);
    writeItem(root_.path(), "3", typicalItem("3"));

    const RunSummary summary = run(root_.text());
    EXPECT_EQ(summary.added, 2);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_NE(summary.firstError.find("cust"), std::string::npos) << summary.firstError;
    EXPECT_EQ(summary.text(),
              "Conversion finished, 2 of the in total 3 folders have been added to the MySQL table "
              "'furniture_template'\r\n1 of them could not be added. The first error was: " +
                  summary.firstError);
    EXPECT_EQ(rows("SELECT buyid FROM furniture_template ORDER BY id"), (Rows{{"1"}, {"3"}}));
}

TEST_F(ConversionRun, MoreThan32767ItemsAreAllConverted) {
    constexpr int kItems = 32769;
    for (int i = 0; i < kItems; ++i)
        fs::create_directory(root_.path() / std::to_string(100000 + i));
    // All but the last are present already, so the run is lookups and one insert.
    testing::writeBytes(root_.path() / "132768" / "stack.txt", "0");
    rows(
        "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, "
        "buyid, stack) SELECT '', '', '', '', '', '', '', '', '', seq, '0' FROM "
        "seq_100000_to_132767");

    const RunSummary summary = run(root_.text());
    EXPECT_EQ(summary.total, kItems);
    EXPECT_EQ(summary.skipped, kItems - 1);
    EXPECT_EQ(summary.added, 1);
    EXPECT_EQ(rows("SELECT buyid FROM furniture_template WHERE id = (SELECT MAX(id) FROM "
                   "furniture_template)"),
              (Rows{{"132768"}}));
}

// Names and contents that would break a statement built from text, a joined name list or a
// careless file reader: each item still gets its row with its values unchanged.
TEST_F(ConversionRun, AHostileTreeGivesEveryItemItsRowUnchanged) {
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
    std::string huge;
    while (huge.size() < (1 << 20)) huge += "Sch\xF6ne Bank \x80 \x81\x8D\x8F\x90\x9D ";

    std::vector<std::pair<std::string, ItemFiles>> items = {
        {"it's", typicalItem("apostrophe")},
        {"say \"hi\"", typicalItem("quotes")},
        {"with blanks in it", typicalItem("blanks")},
        {"semi;colon", typicalItem("semicolon")},
        {"a@b", typicalItem("at")},
        {"@", typicalItem("lone at")},
        {"Ünïcödé Stühl", typicalItem("unicode")},
        {"'); DROP TABLE furniture_template; --", typicalItem("injection")},
        {"x' OR '1'='1", typicalItem("or")},
        {"empty files", {}},
        {"only a loop", {}},
        {"huge", typicalItem("huge")},
        {"binary", typicalItem("binary")},
    };
    for (auto& [name, files] : items) {
        if (name == "empty files") {
            for (const char* file :
                 {"cust.txt", "height.txt", "inroom.txt", "is.txt", "loc.txt", "name.txt",
                  "sitheight.txt", "type.txt", "var.txt", "stack.txt"}) {
                files[file] = "";
            }
        }
        if (name == "huge") files["name.txt"] = files["var.txt"] = huge;
        if (name == "binary") {
            files["var.txt"] = everyByte;
            files.erase("type.txt");  // a FIFO takes its place below
        }
        if (name == "x' OR '1'='1") files["name.txt"] = "'; DELETE FROM furniture_template; --";
        writeItem(root_.path(), name, files);
    }
    fs::create_symlink("loop", root_.path() / "only a loop" / "loop");
    fs::create_symlink("loop", root_.path() / "only a loop" / "cust.txt");
    ASSERT_EQ(::mkfifo((root_.path() / "binary" / "type.txt").c_str(), 0600), 0);
    testing::writeBytes(root_.path() / "loose file.txt", "not an item");
    fs::create_symlink("self", root_.path() / "self");

    const RunSummary summary = run(root_.text() + "/");
    EXPECT_EQ(summary.total, static_cast<std::int64_t>(items.size()));
    EXPECT_EQ(summary.added, summary.total) << summary.firstError;
    EXPECT_EQ(summary.failed, 0);

    std::sort(items.begin(), items.end());
    Rows expected;
    for (const auto& [name, files] : items) expected.push_back(expectedRow(name, files));
    EXPECT_EQ(rows(), expected);
}

// A tree copied from a Windows server keeps Windows-1252 bytes in its folder names. Such a name
// gives the buyid that it shows; a name in UTF-8 stays as it is; the files are found either way.
TEST_F(ConversionRun, FolderNamesThatAreNotUtf8AreReadAsWindows1252) {
    struct NameCase {
        std::string onDisk;
        std::string buyid;
    };
    const std::vector<NameCase> names = {
        // In the order of the names on disk, byte by byte.
        {"Caf\xC3\xA9 in UTF-8", "Caf\u00E9 in UTF-8"},
        {"Caf\xE9 \x80 5", "Caf\u00E9 \u20AC 5"},
        {"\xC3(", "\u00C3("},                    // a UTF-8 lead byte without its follower
        {"\xED\xA0\x80", "\u00ED\u00A0\u20AC"},  // an encoded surrogate is no UTF-8
    };
    Rows expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const ItemFiles files = typicalItem(std::to_string(i));
        writeItem(root_.path(), names[i].onDisk, files);
        expected.push_back(expectedRow(names[i].buyid, files));
    }

    const RunSummary first = run(root_.text());
    EXPECT_EQ(first.added, static_cast<std::int64_t>(names.size())) << first.firstError;
    EXPECT_EQ(first.failed, 0);
    EXPECT_EQ(rows(), expected);

    const RunSummary second = run(root_.text());
    EXPECT_EQ(second.skipped, static_cast<std::int64_t>(names.size()));
    EXPECT_EQ(second.added + second.failed, 0);
}

// The server dies in the middle of a run. The run must end with honest counts, and a second run
// after a restart must add exactly what is missing.
TEST_F(ConversionRun, ServerKilledMidRunThenASecondRunAddsExactlyTheMissingItems) {
    TempFolder sandboxState;
    varnel::testing::PrivateSandbox sandbox(sandboxState.path() / "sandbox");
    useDatabase(sandbox.server(), "");

    constexpr int kItems = 3000;
    const Rows expected = writeNumberedItems(root_.path(), 500000, kItems, 7);

    // The kill comes from another thread once a tenth of the items are done (the first batches
    // are small, the later ones take up to 4,096), so it may land in the middle of a statement.
    class EarlySignal : public ProgressSink {
    public:
        double maximum() const override { return 100.0; }
        void setValue(float value) override {
            if (value >= 10.0f && !reached.exchange(true)) reached.notify_one();
        }
        std::atomic<bool> reached = false;
    } progress;
    std::thread killer([&] {
        progress.reached.wait(false);
        sandbox.kill();
    });
    const RunSummary first = run(root_.text(), progress);
    killer.join();

    EXPECT_EQ(first.total, kItems);
    EXPECT_EQ(first.added + first.skipped + first.failed, kItems);
    EXPECT_GT(first.failed, 0);
    EXPECT_FALSE(first.firstError.empty());

    sandbox.start();
    server_ = sandbox.server();
    varnel::testing::writeConfigurationIni(settingsFile(), server_, database_);
    EXPECT_LE(first.added, rowCount());
    expectARunAddsExactlyTheMissingItems(expected);
}

// The server stops answering in the middle of a run, without going away: a stuck server or a
// dropped network. The run must still end (the driver's read timeout gives up on the statement it
// waits for), count every item it could not add as failed, and a later run must add exactly the
// missing items. The counts are checked against the table, not against the point of silence, so
// they hold however the run groups its statements.
TEST_F(ConversionRun, ServerThatStopsAnsweringMidRunThenASecondRunAddsExactlyTheMissingItems) {
    constexpr int kItems = 1000;
    constexpr int kSilentAfter = 100;
    const Rows expected = writeNumberedItems(root_.path(), 700000, kItems);
    varnel::testing::SilencingProxy proxy(server_.host, server_.port);
    connectThrough(proxy.port());

    // Silence falls between two progress reports, on the run's own thread.
    class SilenceAfter : public ProgressSink {
    public:
        explicit SilenceAfter(varnel::testing::SilencingProxy& proxy) : proxy_(proxy) {}
        double maximum() const override { return 100.0; }
        void setValue(float) override {}
        void itemsDone(std::int64_t done, std::int64_t total) override {
            if (!silenced && done >= kSilentAfter && done < total) {
                proxy_.goSilent();
                silenced = true;
            }
        }
        bool silenced = false;

    private:
        varnel::testing::SilencingProxy& proxy_;
    } progress(proxy);
    const RunSummary first = run(root_.text(), progress);

    ASSERT_TRUE(progress.silenced);
    const std::int64_t kept = rowCount();
    std::cout << "silent server: " << first.added << " added, " << first.failed
              << " failed; first error: " << first.firstError << "\n";
    EXPECT_EQ(first.total, kItems);
    EXPECT_EQ(first.added + first.skipped + first.failed, kItems);
    EXPECT_EQ(first.skipped, 0);
    EXPECT_EQ(first.added, kept);
    EXPECT_GE(first.added, kSilentAfter);
    EXPECT_GT(first.failed, 0);
    EXPECT_FALSE(first.firstError.empty());

    varnel::testing::writeConfigurationIni(settingsFile(), server_, database_);
    expectARunAddsExactlyTheMissingItems(expected);
}

// The link goes right after the server received a COMMIT: the server holds the rows, the run
// cannot know it. They count failed and uncertain, never added, and the next run skips them.
TEST_F(ConversionRun, RowsOfACommitWhoseAnswerIsLostCountAsUncertainAndAreSkippedNextTime) {
    constexpr int kItems = 300;
    const Rows expected = writeNumberedItems(root_.path(), 700000, kItems);
    varnel::testing::AnswerDroppingProxy proxy(server_.host, server_.port, "COMMIT");
    connectThrough(proxy.port());

    const RunSummary first = run(root_.text());

    ASSERT_TRUE(proxy.dropped());
    const std::int64_t kept = rowCount();
    EXPECT_GT(first.uncertain, 0);
    EXPECT_LE(first.uncertain, first.failed);
    EXPECT_EQ(first.added + first.uncertain, kept);
    EXPECT_EQ(first.added + first.skipped + first.failed, kItems);
    EXPECT_NE(first.text().find("The connection was lost while " + std::to_string(first.uncertain) +
                                " of them were being committed"),
              std::string::npos)
        << first.text();

    varnel::testing::writeConfigurationIni(settingsFile(), server_, database_);
    expectARunAddsExactlyTheMissingItems(expected);
}

// An account holding only what a run needs can tell that two of its connections reach one server,
// so that the run looks up on the second while it writes on the first.
TEST_F(ConversionRun, TwoConnectionsOfAnAccountWithTheRunsRightsAreKnownToReachOneServer) {
    varnel::testing::writeConfigurationIni(
        settingsFile(),
        varnel::testing::createAccount(server_, database_, database_ + "_a", "SELECT, INSERT"),
        database_);
    settings::MySqlConnection own =
        settings::MySqlConnection::connectMySQL(settingsFile().string());
    settings::MySqlConnection second =
        settings::MySqlConnection::connectMySQL(settingsFile().string());
    EXPECT_EQ(makeCommitsSeen(own, second), CommitsSeen::sameServer);
}

// Which connections of the run a link cut drops mid-run: the run opens its own connection first
// and its lookup connection second.
struct CutConnections {
    const char* name;
    std::vector<std::size_t> cut;  // ordinals, cut in this order
    bool runsOwnSurvives;
};

void PrintTo(const CutConnections& cut, std::ostream* out) {
    *out << cut.name;
}

class LostConnection : public ConversionRun,
                       public ::testing::WithParamInterface<CutConnections> {};

// The lookup connection alone lost: the run goes on with its lookups on its own connection and
// adds every item. Its own connection lost too: the run fails what it could not add, as for any
// lost connection, and a later run adds exactly the rest. The account holds what a run needs.
TEST_P(LostConnection, TheRunAddsEveryItemItsOwnConnectionCanStillAdd) {
    constexpr int kItems = 1500;
    constexpr int kCutAfter = 100;
    const Rows expected = writeNumberedItems(root_.path(), 700000, kItems);
    varnel::testing::CuttingProxy proxy(server_.host, server_.port);
    varnel::testing::SandboxServer viaProxy =
        varnel::testing::createAccount(server_, database_, database_ + "_a", "SELECT, INSERT");
    viaProxy.port = proxy.port();
    varnel::testing::writeConfigurationIni(settingsFile(), viaProxy, database_);

    // The cut falls between two progress reports, on the run's own thread, while the lookup of
    // the next batch may be under way.
    class CutAfter : public ProgressSink {
    public:
        CutAfter(varnel::testing::CuttingProxy& proxy, const std::vector<std::size_t>& ordinals)
            : proxy_(proxy), ordinals_(ordinals) {}
        double maximum() const override { return 100.0; }
        void setValue(float) override {}
        void itemsDone(std::int64_t done, std::int64_t total) override {
            if (cut || done < kCutAfter || done >= total) return;
            for (const std::size_t ordinal : ordinals_) proxy_.cut(ordinal);
            cut = true;
        }
        bool cut = false;

    private:
        varnel::testing::CuttingProxy& proxy_;
        const std::vector<std::size_t>& ordinals_;
    } progress(proxy, GetParam().cut);
    const RunSummary first = run(root_.text(), progress);

    ASSERT_TRUE(progress.cut);
    EXPECT_EQ(first.total, kItems);
    EXPECT_EQ(first.added + first.skipped + first.failed, kItems);
    EXPECT_EQ(first.skipped, 0);
    EXPECT_EQ(first.added, rowCount());
    if (GetParam().runsOwnSurvives) {
        EXPECT_EQ(first.added, kItems) << first.firstError;
        EXPECT_EQ(first.failed, 0) << first.firstError;
        EXPECT_EQ(rows(), expected);
    } else {
        EXPECT_GE(first.added, kCutAfter);
        EXPECT_GT(first.failed, 0);
        EXPECT_FALSE(first.firstError.empty());
        varnel::testing::writeConfigurationIni(settingsFile(), server_, database_);
        expectARunAddsExactlyTheMissingItems(expected);
    }
}

INSTANTIATE_TEST_SUITE_P(ConversionRun, LostConnection,
                         ::testing::Values(CutConnections{"LookupConnection", {2}, true},
                                           CutConnections{"LookupThenOwnConnection", {2, 1}, false},
                                           CutConnections{
                                               "OwnThenLookupConnection", {1, 2}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConversionRun, NamesEqualUnderTheCollationAreAddedOnceAndTheDryRunSaysSo) {
    // buyid compares without case and ignores trailing blanks: "a" and "a " are "A"; "d" is the
    // row already there. All of them fit in the run's first batch, but for "n05", which meets
    // "N05" only in a later one.
    rows(
        "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, "
        "buyid, stack) VALUES ('', '', '', '', '', '', '', '', '', 'D', '0')");
    for (const char* name : {"A", "B", "a", "a ", "b", "c", "d"})
        writeItem(root_.path(), name, typicalItem(name));
    std::vector<std::string> numbered;
    for (int i = 0; i < 20; ++i) numbered.push_back((i < 10 ? "N0" : "N") + std::to_string(i));
    for (const std::string& name : numbered) writeItem(root_.path(), name, typicalItem(name));
    writeItem(root_.path(), "n05", typicalItem("n05"));

    RecordingProgress progress;
    RunOptions dryRun;
    dryRun.dryRun = true;
    const RunSummary looked =
        runConversion(root_.text(), settingsFile().string(), progress, dryRun);
    std::vector<std::string> expectedNew = {"A", "B"};
    expectedNew.insert(expectedNew.end(), numbered.begin(), numbered.end());
    expectedNew.push_back("c");
    EXPECT_EQ(looked.newItems, expectedNew);
    EXPECT_EQ(looked.skipped, 5);
    EXPECT_EQ(rows("SELECT buyid FROM furniture_template"), (Rows{{"D"}}));

    const RunSummary summary = run(root_.text());
    EXPECT_EQ(summary.added, static_cast<std::int64_t>(expectedNew.size()));
    EXPECT_EQ(summary.skipped, 5);
    EXPECT_EQ(summary.failed, 0) << summary.firstError;
    Rows ids = {{"D"}};
    for (const std::string& name : expectedNew) ids.push_back({name});
    EXPECT_EQ(rows("SELECT buyid FROM furniture_template ORDER BY id"), ids);
}

// The dry run, on an account holding SELECT alone, counts new exactly the items that the run, on
// one holding SELECT and INSERT, then adds: names equal under buyid's collation (accents, case,
// trailing blanks, "ß" and "ss") are one item, whether they meet in one batch or not, and the
// server's collation alone says which are.
TEST_F(ConversionRun, TheDryRunWithSelectAloneCountsNewWhatTheRunAdds) {
    struct Case {
        std::string collation;
        std::vector<std::string> fresh;  // in listing order; the other names are counted equal
    };
    // "n05" meets "N05" only in a later batch; "d" is the row already there.
    const std::vector<std::string> names = {"Café",    "CAFE",   "cafe ", "cafe",
                                            "Strasse", "Straße", "d",     "n05"};
    std::vector<std::string> numbered;
    for (int i = 0; i < 20; ++i) numbered.push_back((i < 10 ? "N0" : "N") + std::to_string(i));
    const auto listed = [&](std::vector<std::string> fresh) {
        fresh.insert(fresh.end(), numbered.begin(), numbered.end());
        std::sort(fresh.begin(), fresh.end());  // the listing's order
        return fresh;
    };
    const std::vector<Case> cases = {
        {"utf8mb4_general_ci", listed({"CAFE", "Strasse", "Straße"})},
        {"utf8mb4_unicode_ci", listed({"CAFE", "Strasse"})},
        {"utf8mb4_general_nopad_ci", listed({"CAFE", "Strasse", "Straße", "cafe "})},
        {"utf8mb4_bin", listed({"CAFE", "Café", "Strasse", "Straße", "cafe", "d", "n05"})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.collation);
        useDatabase(server_, "_" + std::to_string(&test - cases.data()));
        const TempFolder root;
        rows(
            "ALTER TABLE furniture_template MODIFY buyid VARCHAR(255) CHARACTER SET utf8mb4 "
            "COLLATE " +
            test.collation + " NOT NULL");
        rows(
            "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, "
            "var, buyid, stack) VALUES ('', '', '', '', '', '', '', '', '', 'D', '0')");
        for (const std::string& name : names) writeItem(root.path(), name, typicalItem(name));
        for (const std::string& name : numbered) writeItem(root.path(), name, typicalItem(name));
        const auto total = static_cast<std::int64_t>(names.size() + numbered.size());
        const auto fresh = static_cast<std::int64_t>(test.fresh.size());
        const std::int64_t present = test.collation == "utf8mb4_bin" ? 0 : 1;  // "d"

        useAccount("SELECT");
        const RunSummary looked = dryRun(root.text());
        EXPECT_EQ(looked.newItems, test.fresh);
        EXPECT_EQ(looked.skipped, total - fresh);
        EXPECT_EQ(looked.sameAsEarlier, total - fresh - present);
        EXPECT_EQ(looked.failed, 0) << looked.firstError;

        useAccount("SELECT, INSERT");
        const RunSummary summary = run(root.text());
        EXPECT_EQ(summary.added, fresh);
        EXPECT_EQ(summary.skipped, total - fresh);
        EXPECT_EQ(summary.failed, 0) << summary.firstError;
        Rows buyids = {{"D"}};
        for (const std::string& name : test.fresh) buyids.push_back({name});
        EXPECT_EQ(rows("SELECT buyid FROM furniture_template ORDER BY id"), buyids);
    }
}

// Every batch but the first starts with the twin ("n007 ", equal under buyid's collation) of a new
// name of the batch before, looked up while that one's insert is still on the wire: the twin is
// skipped, and where the earlier insert was refused, the twin is looked up again and added.
TEST_F(ConversionRun, TwinsOfTheBatchBeforesNewItemsAreSkippedUnlessTheirInsertFailed) {
    struct Case {
        const char* label;
        std::set<int> refused;  // numbers whose first item the server refuses
    };
    for (const Case& test : {Case{"none refused", {}}, Case{"three refused", {0, 41, 99}}}) {
        SCOPED_TRACE(test.label);
        useDatabase(server_, test.refused.empty() ? "_a" : "_b");
        const TempFolder root;
        ItemFiles tooLong = typicalItem("long");
        tooLong["cust.txt"] = std::string(70000, 'c');  // the column holds 65,535 bytes
        Rows expected;
        for (int i = 0; i < 100; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "n%03d", i);
            const bool refused = test.refused.contains(i);
            writeItem(root.path(), name, refused ? tooLong : typicalItem(name));
            writeItem(root.path(), name + std::string(" "), typicalItem(name));
            expected.push_back(refused ? expectedRow(name + std::string(" "), typicalItem(name))
                                       : expectedRow(name, typicalItem(name)));
        }
        const RunSummary summary = run(root.text());
        const auto refused = static_cast<std::int64_t>(test.refused.size());
        EXPECT_EQ(summary.added, 100);
        EXPECT_EQ(summary.skipped, 100 - refused);
        EXPECT_EQ(summary.failed, refused) << summary.firstError;
        EXPECT_EQ(rows(), expected);
    }
}

// The lookup's answer with in-flight names, in every form, against the real server: which names
// are present, which only through an in-flight twin, and where the answer stops.
TEST_F(ConversionRun, ALookupComparesItsNamesWithTheInFlightOnesInEveryForm) {
    rows(
        "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, "
        "buyid, stack) VALUES ('', '', '', '', '', '', '', '', '', 'D', '0')");
    struct Case {
        const char* label;
        std::vector<std::string> inFlight, names;
        std::size_t covered;
        std::vector<bool> present, twin;
    };
    const std::vector<Case> cases = {
        {"twins and a present name",
         {"A", "B"},
         {"a", "c", "d", "b "},
         4,
         {1, 0, 1, 1},
         {1, 0, 0, 1}},
        {"a third name of an in-flight class", {"A"}, {"x", "a", "A ", "y"}, 2, {0, 1}, {0, 1}},
        {"two equal new names", {"A"}, {"b", "B", "a"}, 1, {0}, {0}},
        {"an in-flight name the table holds", {"D", "E"}, {"d", "f"}, 2, {1, 0}, {0, 0}},
        {"no in-flight name", {}, {"a", "A", "D"}, 1, {0}, {0}},
        {"in-flight names alone match nothing", {"A", "B"}, {"c"}, 1, {0}, {0}},
        // No two names equal: "d" is found by the range of the names in buyid's collation, which
        // is not their order as bytes ("Z" first).
        {"a present name among new ones", {}, {"Z", "a", "d"}, 3, {0, 0, 1}, {0, 0, 0}},
        {"new names after in-flight ones", {"C", "D"}, {"e", "f"}, 2, {0, 0}, {0, 0}},
        // Characters that JSON escapes, others outside ASCII and a name wider than the narrowest
        // column the JSON form declares.
        {"names that JSON escapes, and a long one",
         {"q\"u", "back\\slash"},
         {"Q\"U", "BACK\\SLASH", "tab\there\x01", "Größe", std::string(100, 'd') + "é", "d"},
         6,
         {1, 1, 0, 0, 0, 1},
         {1, 1, 0, 0, 0, 0}},
    };
    auto connection = settings::MySqlConnection::connectMySQL(settingsFile().string());
    const TargetTable table = describeTargetTable(connection);
    ASSERT_FALSE(table.buyidCollation.empty());
    for (const LookupForm form : {LookupForm::jsonTable, LookupForm::existsPerClass,
                                  LookupForm::joinedOnce, LookupForm::temporaryTable}) {
        BatchLookup lookup(connection, table, form);
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(test.label) + ", form " +
                         std::to_string(static_cast<int>(form)));
            const LookupResult found = lookup.lookUp(test.names, test.inFlight);
            ASSERT_TRUE(found.outcome.succeeded) << found.outcome.errorMessage;
            EXPECT_EQ(found.covered, test.covered);
            EXPECT_EQ(found.present, test.present);
            EXPECT_EQ(found.twinInFlight, test.twin);
        }
    }
}

// A server before JSON_TABLE refuses that form as a syntax error: the run sends the names as a
// derived table from then on, still a batch at a time, and adds every item.
TEST_F(ConversionRun, AServerWithoutJsonTableGetsTheNamesAsADerivedTable) {
    constexpr int kItems = 300;
    const Rows expected = writeNumberedItems(root_.path(), 100000, kItems);
    varnel::testing::RefusingProxy proxy(server_.host, server_.port, "JSON_TABLE");
    connectThrough(proxy.port());
    const RunSummary summary = run(root_.text());

    EXPECT_EQ(proxy.refused(), 1);
    EXPECT_EQ(summary.added, kItems);
    EXPECT_EQ(summary.failed, 0) << summary.firstError;
    EXPECT_LT(summary.timings.lookups, 20);  // in batches: one name at a time would make 300
    EXPECT_EQ(rows(), expected);
}

// A server that does not parse the batch lookup in any form (an older one) refuses it as a
// syntax error. The run looks the names up one at a time from then on, the refused batch
// included: no item fails, and the rows are those of a run that batches.
TEST_F(ConversionRun, AServerThatRefusesTheBatchLookupGetsOneNameAtATimeAndNoItemFails) {
    constexpr int kItems = 300;
    Rows expected = writeNumberedItems(root_.path(), 100000, kItems);
    // A few items are present already, through a run of their own.
    TempFolder earlier;
    Rows present;
    for (const int index : {0, 7, 150, 299}) {
        const std::string name = std::to_string(100000 + index);
        writeItem(earlier.path(), name, typicalItem(name));
        present.push_back(expected[static_cast<std::size_t>(index)]);
    }
    ASSERT_EQ(run(earlier.text()).added, 4);
    // buyid compares without case and ignores trailing blanks: "x" and "x " are "X".
    for (const char* name : {"X", "x", "x "}) writeItem(root_.path(), name, typicalItem(name));
    std::erase_if(expected, [&](const auto& row) {
        return std::find(present.begin(), present.end(), row) != present.end();
    });
    expected.push_back(expectedRow("X", typicalItem("X")));
    expected.insert(expected.begin(), present.begin(), present.end());

    // Both batch forms group their names with GROUP_CONCAT; the one-name form does not.
    varnel::testing::RefusingProxy proxy(server_.host, server_.port, "GROUP_CONCAT");
    connectThrough(proxy.port());
    const RunSummary summary = run(root_.text());

    EXPECT_EQ(proxy.refused(), 2);  // the first batch in both forms; no later one is tried
    EXPECT_EQ(summary.added, kItems - 4 + 1);
    EXPECT_EQ(summary.skipped, 4 + 2);
    EXPECT_EQ(summary.failed, 0) << summary.firstError;
    EXPECT_EQ(rows(), expected);
}

TEST_F(ConversionRun, NoFileOfAPresentItemIsOpened) {
    for (int i = 0; i < 40; ++i) writeItem(root_.path(), std::to_string(10 + i), typicalItem("x"));
    // Every other item is present, so each present item follows a new one.
    rows(
        "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, "
        "buyid, stack) SELECT '', '', '', '', '', '', '', '', '', seq, '0' FROM "
        "seq_10_to_49_step_2");
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    for (int i = 10; i < 50; i += 2) {
        const std::string folder = (root_.path() / std::to_string(i)).string();
        ASSERT_GE(::inotify_add_watch(watcher, folder.c_str(), IN_OPEN | IN_ACCESS), 0);
    }

    const RunSummary summary = run(root_.text());
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watcher, events, sizeof events);
    ::close(watcher);
    EXPECT_EQ(summary.added, 20);
    EXPECT_EQ(summary.skipped, 20);
    EXPECT_LT(got, 0) << "a present item's folder was opened";
}

// The description says whether the table held any buyid, as before its first conversion; a row
// without one holds no item's name. An account that may not read the table still gets the rest
// of the description, and the table counts as holding names.
TEST_F(ConversionRun, TheDescriptionSaysWhetherTheTableHeldAnyBuyid) {
    const auto heldNoBuyid = [&] {
        auto connection = settings::MySqlConnection::connectMySQL(settingsFile().string());
        const TargetTable table = describeTargetTable(connection);
        EXPECT_TRUE(table.transactional);
        EXPECT_EQ(table.buyidCollation, "utf8mb4_general_ci");
        return table.heldNoBuyid;
    };
    EXPECT_TRUE(heldNoBuyid());
    rows("ALTER TABLE furniture_template MODIFY buyid VARCHAR(255) NULL");
    rows(
        "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, "
        "buyid, stack) VALUES ('', '', '', '', '', '', '', '', '', NULL, '0')");
    EXPECT_TRUE(heldNoBuyid());
    rows("UPDATE furniture_template SET buyid = ''");
    EXPECT_FALSE(heldNoBuyid());
    rows("DELETE FROM furniture_template");
    useAccount("INSERT");
    EXPECT_FALSE(heldNoBuyid());
}

// Before a table's first conversion every folder is read in listing order, lookups or not. An
// item that another session adds meanwhile is still found present when its batch is looked up:
// it is skipped, and its folder, read for nothing, fails nothing, though it could not be read.
TEST_F(ConversionRun, AnItemAddedMeanwhileByAnotherSessionIsSkippedAndItsFolderFailsNothing) {
    constexpr int kItems = 3000;
    writeNumberedItems(root_.path(), 10000, kItems);
    // Looked up in a batch well after the first.
    fs::resize_file(root_.path() / "12000" / "var.txt", kLargestItemFile + 1);
    class AfterTheFirstBatch : public ProgressSink {
    public:
        explicit AfterTheFirstBatch(std::function<void()> action) : action_(std::move(action)) {}
        double maximum() const override { return 100.0; }
        void setValue(float) override {}
        void itemsDone(std::int64_t, std::int64_t) override {
            if (!done) action_();
            done = true;
        }
        bool done = false;

    private:
        std::function<void()> action_;
    } progress([&] {
        rows(
            "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, "
            "var, buyid, stack) VALUES ('', '', '', '', '', 'added meanwhile', '', '', '', "
            "'12000', '0')");
    });

    const RunSummary summary = run(root_.text(), progress);
    ASSERT_TRUE(progress.done);
    EXPECT_EQ(summary.added, kItems - 1);
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(summary.failed, 0) << summary.firstError;
    EXPECT_EQ(summary.timings.itemsRead, kItems);
    EXPECT_EQ(rows("SELECT name FROM furniture_template WHERE buyid = '12000'"),
              (Rows{{"added meanwhile"}}));
    EXPECT_EQ(rowCount(), kItems);
}

// A too long value, a duplicate key and a value made NULL among neighbours, on tables with and
// without transactions, under the server's default SQL mode, a strict one and a lax one: the run
// must give the rows that one single-row insert per item gives.
TEST_F(ConversionRun, RefusedRowsFailAloneAndNoValueIsStoredChanged) {
    TempFolder sandboxState;
    varnel::testing::PrivateSandbox sandbox(sandboxState.path() / "sandbox");
    const std::string defaultMode =
        varnel::testing::queryRows(sandbox.server(), "", "SELECT @@GLOBAL.sql_mode")[0][0];
    ASSERT_NE(defaultMode.find("STRICT_TRANS_TABLES"), std::string::npos) << defaultMode;

    std::vector<std::pair<std::string, ItemFiles>> items;
    for (int i = 0; i < 7; ++i)
        items.emplace_back(std::to_string(i), typicalItem(std::to_string(i)));
    items[2].second["cust.txt"] = std::string(70000, 'c');      // the column holds 65,535 bytes
    items[4].second["type.txt"] = items[1].second["type.txt"];  // type is a unique key below
    for (const auto& [name, files] : items) writeItem(root_.path(), name, files);

    struct Case {
        const char* engine;
        std::string mode;
        bool tooLongRefused;  // what a single-row insert does with item 2
    };
    const Case cases[] = {
        {"InnoDB", defaultMode, true},
        {"InnoDB", "STRICT_ALL_TABLES", true},
        {"InnoDB", "", false},
        {"MyISAM", defaultMode, true},
        {"MyISAM", "STRICT_ALL_TABLES", true},
        {"Aria", defaultMode, true},
        {"Aria", "", false},
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.engine) + " '" + c.mode + "'");
        useDatabase(sandbox.server(), "_" + std::to_string(caseNumber++));
        rows("ALTER TABLE furniture_template ENGINE=" + std::string(c.engine) +
             ", MODIFY type VARCHAR(100) NOT NULL, ADD UNIQUE KEY (type)");
        // A single-row insert refuses item 3's NULL; a multi-row one under a lax mode would
        // store an empty text instead and only warn.
        rows(
            "CREATE TRIGGER nulled BEFORE INSERT ON furniture_template FOR EACH ROW "
            "SET NEW.loc = IF(NEW.buyid = '3', NULL, NEW.loc)");
        rows("SET GLOBAL sql_mode = '" + c.mode + "'");

        const RunSummary summary = run(root_.text());
        Rows expected;
        for (int i : {0, 1, 2, 5, 6}) {
            if (i == 2 && c.tooLongRefused) continue;
            expected.push_back(expectedRow(items[i].first, items[i].second));
            if (i == 2) expected.back()[0].resize(65535);  // stored cut, as the single insert does
        }
        EXPECT_EQ(summary.added, static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(summary.failed, 7 - summary.added);
        if (c.tooLongRefused) {
            EXPECT_NE(summary.firstError.find("cust"), std::string::npos) << summary.firstError;
        } else {
            EXPECT_NE(summary.firstError.find("'loc' cannot be null"), std::string::npos)
                << summary.firstError;
        }
        EXPECT_EQ(rows(), expected);
    }
    rows("SET GLOBAL sql_mode = '" + defaultMode + "'");
}

// A transaction refused by a deadlock runs once more, then row by row, where the refused row
// runs once more before it counts as failed; a later run adds it. The refusal comes from a
// trigger that reports the deadlock error for one item while a counter in a table without
// transactions lasts: early in the first batch, or late in a large one.
TEST_F(ConversionRun, ATransactionRefusedByADeadlockIsRetriedThenGoesRowByRow) {
    struct Case {
        int items;
        int refusedItem;  // counted from 0, in name order
        int refusals;
        bool refusedItemFails;
    };
    const Case cases[] = {
        {12, 5, 1, false},    {12, 5, 2, false},    {12, 5, 3, false},   {12, 5, 4, true},
        {400, 390, 1, false}, {400, 390, 2, false}, {400, 390, 4, true},
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " items, " + std::to_string(c.refusals) +
                     " refusals");
        useDatabase(server_, "_" + std::to_string(caseNumber++));
        const TempFolder root;
        const Rows expected = writeNumberedItems(root.path(), 1000, c.items);
        const std::string refused = std::to_string(1000 + c.refusedItem);
        rows("CREATE TABLE refusals (n INT NOT NULL) ENGINE=MyISAM; INSERT INTO refusals VALUES (" +
             std::to_string(c.refusals) + ")");
        rows(
            "CREATE TRIGGER deadlock BEFORE INSERT ON furniture_template FOR EACH ROW "
            "IF NEW.buyid = '" +
            refused +
            "' AND (SELECT n FROM refusals) > 0 THEN "
            "UPDATE refusals SET n = n - 1; "
            "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'Deadlock found'; "
            "END IF");

        const RunSummary first = run(root.text());
        EXPECT_EQ(rows("SELECT n FROM refusals"), (Rows{{"0"}}));
        EXPECT_EQ(first.failed, c.refusedItemFails ? 1 : 0) << first.firstError;
        EXPECT_EQ(first.added, c.items - first.failed);
        // Rows in name order, their ids increasing: the order of the items.
        Rows kept = expected;
        if (c.refusedItemFails) {
            EXPECT_NE(first.firstError.find("Deadlock found"), std::string::npos)
                << first.firstError;
            kept.erase(kept.begin() + c.refusedItem);
        }
        EXPECT_EQ(rows(), kept);
        if (c.refusedItemFails) expectARunAddsExactlyTheMissingItems(root.text(), expected);
    }
}

// A cluster refuses a conflicting transaction at its COMMIT and rolls it back. Here a proxy
// answers the first COMMITs with the deadlock error instead of passing them on, and the run's
// rollback then ends the transaction on the server. Refused once, the transaction runs again;
// refused twice, its rows go one by one. Either way every item is added once, in order.
TEST_F(ConversionRun, ATransactionRefusedAtItsCommitIsRunAgain) {
    constexpr int kItems = 400;
    for (const int refusals : {1, 2}) {
        SCOPED_TRACE(refusals);
        useDatabase(server_, "_" + std::to_string(refusals));
        const TempFolder root;
        const Rows expected = writeNumberedItems(root.path(), 1000, kItems);
        varnel::testing::RefusingProxy proxy(
            server_.host, server_.port,
            {"COMMIT", 1213, "40001",
             "Deadlock found when trying to get lock; try restarting "
             "transaction",
             refusals});
        connectThrough(proxy.port());

        const RunSummary summary = run(root.text());
        EXPECT_EQ(proxy.refused(), refusals);
        EXPECT_EQ(summary.added, kItems);
        EXPECT_EQ(summary.failed, 0) << summary.firstError;
        EXPECT_EQ(rows(), expected);  // by id: the items' order
    }
}

// Some refusals make the server roll back the whole transaction, not the statement: a lock wait
// timeout under innodb_rollback_on_timeout. Rows are counted added only once committed, so the
// counts match the table, and a later run adds the missing one.
TEST_F(ConversionRun, RowsOfATransactionTheServerRolledBackAreNotCountedAdded) {
    TempFolder sandboxState;
    varnel::testing::PrivateSandbox sandbox(
        sandboxState.path() / "sandbox",
        "--innodb-rollback-on-timeout=ON --innodb-lock-wait-timeout=1");
    useDatabase(sandbox.server(), "");
    rows("ALTER TABLE furniture_template MODIFY type VARCHAR(100) NOT NULL, ADD UNIQUE KEY (type)");
    const Rows expected = writeNumberedItems(root_.path(), 1, 8);
    // Another session holds an uncommitted row with item 5's type.
    settings::MySqlConnection holder =
        settings::MySqlConnection::connectMySQL(settingsFile().string());
    ASSERT_TRUE(holder.setAutoCommit(false).succeeded);
    const std::vector<std::string> held = {"",     "", "", "", "", "", "", expected[4][7],
                                           "held", "", "0"};
    ASSERT_TRUE(holder
                    .runSQL("INSERT INTO furniture_template (cust, height, inroom, iss, loc, "
                            "name, hsit, type, var, buyid, stack) VALUES (?, ?, ?, ?, ?, ?, ?, "
                            "?, ?, ?, ?)",
                            held)
                    .succeeded);

    const RunSummary first = run(root_.text());
    EXPECT_EQ(first.added, 7);
    EXPECT_EQ(first.failed, 1);
    EXPECT_NE(first.firstError.find("Lock wait timeout"), std::string::npos) << first.firstError;
    Rows kept = expected;
    kept.erase(kept.begin() + 4);
    EXPECT_EQ(rows(), kept);

    ASSERT_TRUE(holder.endTransaction(false).succeeded);
    expectARunAddsExactlyTheMissingItems(expected);
}

// The server takes statements up to its max_allowed_packet and drops the connection on a larger
// one. Rows go in statements well below that limit; an item whose insert alone is larger fails
// alone, without being sent, and so does one with a file larger than any column holds.
TEST_F(ConversionRun, StatementsStayBelowTheServersPacketLimit) {
    TempFolder sandboxState;
    varnel::testing::PrivateSandbox sandbox(sandboxState.path() / "sandbox",
                                            "--max-allowed-packet=1M");
    useDatabase(sandbox.server(), "");
    constexpr int kItems = 300;
    Rows expected;
    for (int i = 0; i < kItems; ++i) {
        const std::string name = std::to_string(1000 + i);
        ItemFiles files = typicalItem(name);
        files["cust.txt"] = std::string(20000, 'c');  // 20 KB: about 50 rows fill the limit
        writeItem(root_.path(), name, files);
        expected.push_back(expectedRow(name, files));
    }
    ItemFiles tooLarge = typicalItem("too large");
    tooLarge["name.txt"] = std::string(2 << 20, 'n');  // a MEDIUMTEXT holds it, the packet not
    writeItem(root_.path(), "1100a", tooLarge);
    writeItem(root_.path(), "1200a", typicalItem("huge file"));
    fs::resize_file(root_.path() / "1200a" / "var.txt", kLargestItemFile + 1);  // sparse

    const RunSummary first = run(root_.text());
    EXPECT_EQ(first.added, kItems);
    EXPECT_EQ(first.failed, 2);
    EXPECT_NE(first.firstError.find("max_allowed_packet"), std::string::npos) << first.firstError;
    EXPECT_EQ(rows(), expected);

    const RunSummary second = run(root_.text());
    EXPECT_EQ(second.skipped, kItems);
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.failed, 2);
    EXPECT_NE(second.firstError.find("max_allowed_packet"), std::string::npos) << second.firstError;
}

// Two runs over the same tree at once, with a unique key on buyid: each item ends up in the
// table once, and an insert refused because the other run added the item first counts as
// skipped, not failed.
TEST_F(ConversionRun, TwoRunsAtOnceEachCountTheOthersItemsAsSkipped) {
    rows("ALTER TABLE furniture_template ADD UNIQUE KEY unique_buyid (buyid)");
    constexpr int kItems = 2000;
    const Rows expected = writeNumberedItems(root_.path(), 10000, kItems);
    RunSummary summaries[2];
    {
        std::jthread other([&] { summaries[1] = run(root_.text()); });
        summaries[0] = run(root_.text());
    }
    for (const RunSummary& summary : summaries) {
        EXPECT_EQ(summary.failed, 0) << summary.firstError;
        EXPECT_EQ(summary.added + summary.skipped, kItems);
    }
    EXPECT_EQ(summaries[0].added + summaries[1].added, kItems);
    EXPECT_EQ(rows("SELECT cust, height, inroom, iss, loc, name, hsit, type, var, buyid, stack "
                   "FROM furniture_template ORDER BY buyid"),
              expected);
}

// The server dies while a large batch is being inserted (a trigger holds the insert of item
// 502500): that batch's rows are all lost, each committed one was counted, and a later run adds
// exactly the rest.
TEST_F(ConversionRun, ServerKilledDuringALargeBatchLosesOnlyThatBatch) {
    TempFolder sandboxState;
    varnel::testing::PrivateSandbox sandbox(sandboxState.path() / "sandbox");
    useDatabase(sandbox.server(), "");
    constexpr int kItems = 3000;
    const Rows expected = writeNumberedItems(root_.path(), 500000, kItems);
    rows(
        "CREATE TRIGGER hold BEFORE INSERT ON furniture_template FOR EACH ROW "
        "IF NEW.buyid = '502500' THEN DO SLEEP(60); END IF");
    std::thread killer([&] {
        while (rows("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = "
                    "'User sleep'")[0][0] == "0")
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sandbox.kill();
    });
    const RunSummary first = run(root_.text());
    killer.join();

    sandbox.start();
    server_ = sandbox.server();
    varnel::testing::writeConfigurationIni(settingsFile(), server_, database_);
    rows("DROP TRIGGER hold");
    const Rows kept = rows();
    EXPECT_EQ(first.added, static_cast<std::int64_t>(kept.size()));
    EXPECT_EQ(first.failed, kItems - first.added);
    EXPECT_LT(kept.size(), 2500u) << "the rows before 502500 in its batch were lost with it";
    EXPECT_EQ(kept, Rows(expected.begin(), expected.begin() + static_cast<long>(kept.size())));

    const RunSummary second = run(root_.text());
    EXPECT_EQ(second.added, kItems - first.added);
    EXPECT_EQ(second.failed, 0) << second.firstError;
    EXPECT_EQ(rows(), expected);
}

TEST_F(ConversionRun, AStopRequestEndsTheRunAfterTheCurrentBatchAndALaterRunAddsTheRest) {
    const Rows expected = writeNumberedItems(root_.path(), 100, 100);
    class StopOnFirstProgress : public RecordingProgress {
    public:
        void itemsDone(std::int64_t done, std::int64_t) override {
            lastDone = done;
            stop = true;
        }
        std::atomic<bool> stop = false;
        std::int64_t lastDone = 0;
    } progress;
    RunOptions options;
    options.stopRequested = &progress.stop;

    const RunSummary first =
        runConversion(root_.text(), settingsFile().string(), progress, options);
    EXPECT_TRUE(first.interrupted);
    EXPECT_EQ(first.added, progress.lastDone);
    EXPECT_LT(first.added, 100);
    EXPECT_EQ(rows(), Rows(expected.begin(), expected.begin() + first.added));

    const RunSummary second = run(root_.text());
    EXPECT_FALSE(second.interrupted);
    EXPECT_EQ(second.added, 100 - first.added);
    EXPECT_EQ(second.skipped, first.added);
    EXPECT_EQ(rows(), expected);
}

// The breakdown counts what the batches imply. 13 items go in batches of 8 and 5 however quickly
// each goes (the first is 8; the next takes the 5 left, in statements of 4 rows and 1).
TEST_F(ConversionRun, TheRunCountsItsBatchesStatementsCommitsAndRoundTrips) {
    writeNumberedItems(root_.path(), 100, 13);
    const RunSummary first = run(root_.text());
    ASSERT_EQ(first.added, 13) << first.firstError;
    const RunSummary again = run(root_.text());
    ASSERT_EQ(again.skipped, 13);

    const RunTimings& adding = first.timings;
    const RunTimings& skipping = again.timings;
    for (const RunTimings* timings : {&adding, &skipping}) {
        EXPECT_EQ(timings->batches, 2);
        EXPECT_EQ(timings->lookups, 2);
        for (const RunTimings::Duration part :
             {timings->starting, timings->waitingForLookups, timings->waitingForRows,
              timings->inserting, timings->committing, timings->other(), timings->lookingUp}) {
            EXPECT_GE(part.count(), 0);
        }
        EXPECT_GT(timings->wall.count(), 0);
        EXPECT_GT(timings->lookingUp.count(), 0);
        EXPECT_EQ(timings->serverCalls.autoCommitSwitches, 1);
    }
    // Rows go in statements of a power of two rows, one commit per batch; every item read once.
    EXPECT_EQ(adding.insertStatements, 3);
    EXPECT_EQ(adding.commits, 2);
    EXPECT_EQ(adding.serverCalls.transactionsEnded, 2);
    EXPECT_EQ(adding.itemsRead, 13);
    EXPECT_GT(adding.reading.count(), 0);
    EXPECT_GT(adding.inserting.count(), 0);
    EXPECT_GT(adding.committing.count(), 0);
    // Present items: no insert, no commit, nothing read.
    EXPECT_EQ(skipping.insertStatements, 0);
    EXPECT_EQ(skipping.commits, 0);
    EXPECT_EQ(skipping.serverCalls.transactionsEnded, 0);
    EXPECT_EQ(skipping.itemsRead, 0);
    EXPECT_EQ(skipping.reading.count(), 0);
    EXPECT_EQ(skipping.inserting.count(), 0);
    // Both runs set up alike. A lookup of new names is one statement, the screening; one of
    // present names takes the full answer besides. So the first run ran its three inserts (each
    // text prepared once: 8, 4 and 1 rows) and one statement fewer a lookup.
    // Its second screening, with the first batch's names in flight, has a text of its own; the
    // second run's full answers share one. It ended two transactions.
    EXPECT_EQ(adding.serverCalls.executed - skipping.serverCalls.executed, 3 - 2);
    EXPECT_EQ(adding.serverCalls.prepared - skipping.serverCalls.prepared, 3 + 1 - 1);
    EXPECT_EQ(adding.serverCalls.total() - skipping.serverCalls.total(), 1 + 3 + 2);
}

// Over a link whose round trip is slow, a statement takes more rows: the writer waits on fewer
// round trips. The same 1,024 rows go in statements of 128 rows over a quick link and of 512 over
// one of 1 ms, in one transaction either way.
TEST_F(ConversionRun, StatementsTakeMoreRowsOverASlowLink) {
    auto connection = settings::MySqlConnection::connectMySQL(settingsFile().string());
    TargetTable table = describeTargetTable(connection);
    ASSERT_TRUE(table.transactional);
    EXPECT_GT(table.roundTrip.count(), 0);
    using std::chrono::microseconds;
    for (const auto& [roundTrip, statements] :
         {std::pair{microseconds(50), 8}, std::pair{microseconds(1000), 2}}) {
        SCOPED_TRACE(roundTrip.count());
        rows("DELETE FROM furniture_template");
        table.roundTrip = roundTrip;
        BatchWriter writer(connection, table);
        int next = 0;
        const WriteOutcome outcome = writer.write(1024, [&]() -> std::optional<FurniRow> {
            FurniRow row;
            row.values[FurniRow::buyid] = std::to_string(next++);
            return row;
        });
        EXPECT_EQ(outcome.added, 1024) << outcome.firstError;
        EXPECT_EQ(writer.times().insertStatements, statements);
        EXPECT_EQ(writer.times().commits, 1);
        EXPECT_EQ(rows("SELECT COUNT(*) FROM furniture_template"), (Rows{{"1024"}}));
    }
}

}  // namespace
}  // namespace varnel::convert
