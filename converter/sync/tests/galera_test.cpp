// The conversion run against a three-node Galera cluster (the test cluster), with nodes failing
// under it. The tests share the cluster one at a time; each starts by bringing every node back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "item_tree.hpp"
#include "refusing_proxy.hpp"
#include "round_robin_proxy.hpp"
#include "run/conversion_run.hpp"
#include "run/lookup_connection.hpp"
#include "sandbox.hpp"
#include "settings/mod_mysql.hpp"
#include "sync/tree_sync.hpp"
#include "test_database.hpp"

namespace varnel::convert {
namespace {

namespace fs = std::filesystem;
using testing::QuietProgress;
using testing::TempFolder;
using testing::typicalItem;
using testing::writeItem;
using testing::writeNumberedItems;
using varnel::testing::GaleraCluster;
using Rows = std::vector<std::vector<std::string>>;

constexpr std::string_view kRowsByBuyid =
    "SELECT cust, height, inroom, iss, loc, name, hsit, type, var, buyid, stack "
    "FROM furniture_template ORDER BY buyid";

// Calls `atStart` once, on the run's thread, when the first batches are done (a twentieth of the
// items: 8, 8 and 64 of 1,500) and most of the run is still ahead.
class EarlyProgress : public ProgressSink {
public:
    explicit EarlyProgress(std::function<void()> atStart) : atStart_(std::move(atStart)) {}
    double maximum() const override { return 100.0; }
    void setValue(float value) override {
        if (value >= 5.0f && atStart_) std::exchange(atStart_, nullptr)();
    }

private:
    std::function<void()> atStart_;
};

// Each test converts into a scratch database of its own, made through node 1.
class GaleraConversion : public ::testing::Test {
protected:
    void SetUp() override {
        cluster_.start();
        ASSERT_EQ(cluster_.nodes(), 3);
        database_ = varnel::testing::createScratchDatabase(
            cluster_.node(1), varnel::testing::testDatabaseName("galera"));
    }

    // Writes the settings file of a run through node `node` and returns its path.
    std::string settingsFor(int node) const {
        const fs::path file = workspace_.path() / ("node" + std::to_string(node) + ".ini");
        varnel::testing::writeConfigurationIni(file, cluster_.node(node), database_);
        return file.string();
    }

    RunSummary run(int node, ProgressSink& progress) {
        return runConversion(root_.text(), settingsFor(node), progress);
    }
    RunSummary run(int node) {
        QuietProgress progress;
        return run(node, progress);
    }

    // The rows of `sql` on node `node`, read once the node has applied every write the cluster
    // committed before the read.
    Rows rowsOn(int node, std::string_view sql) const {
        return varnel::testing::queryRows(cluster_.node(node), database_,
                                          "SET SESSION wsrep_sync_wait = 1; " + std::string(sql));
    }
    std::int64_t countOn(int node) const {
        return std::stoll(rowsOn(node, "SELECT COUNT(*) FROM furniture_template")[0][0]);
    }

    // Writes `count` item folders and returns the rows they must give, in buyid order.
    Rows writeItems(int count) { return writeNumberedItems(root_.path(), 700000, count, 5); }

    // Sets node `node`'s isolation from its peers: isolated, it leaves the primary component.
    void isolate(int node, bool isolated) const {
        varnel::testing::queryRows(cluster_.node(node), "",
                                   std::string("SET GLOBAL wsrep_provider_options = "
                                               "'gmcast.isolate=") +
                                       (isolated ? "1'" : "0'"));
    }

    // Waits until node `node` reports `value` for status variable `variable`.
    void awaitStatus(int node, std::string_view variable, std::string_view value) const {
        const std::string query = "SHOW GLOBAL STATUS LIKE '" + std::string(variable) + "'";
        while (varnel::testing::queryRows(cluster_.node(node), "", query).at(0).at(1) != value)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    GaleraCluster cluster_;
    TempFolder workspace_;
    TempFolder root_;
    std::string database_;
};

TEST_F(GaleraConversion, ARunThroughNode1LeavesTheSameRowsOnEveryNode) {
    const Rows expected = writeItems(300);
    const RunSummary summary = run(1);
    EXPECT_EQ(summary.added, 300) << summary.firstError;
    EXPECT_EQ(summary.failed, 0);
    for (int node = 1; node <= 3; ++node) EXPECT_EQ(rowsOn(node, kRowsByBuyid), expected) << node;
    // The same ids too: the rows are one set, not three alike.
    const std::string_view ids = "SELECT id, buyid FROM furniture_template ORDER BY id";
    EXPECT_EQ(rowsOn(2, ids), rowsOn(1, ids));
    EXPECT_EQ(rowsOn(3, ids), rowsOn(1, ids));
}

TEST_F(GaleraConversion, AnotherNodeKilledMidRunDisturbsNothingAndRejoinsWithTheSameRows) {
    const Rows expected = writeItems(1500);
    // The kill comes from another thread once the first batches are done, so it may land in the
    // middle of a statement.
    std::atomic<bool> started = false;
    EarlyProgress progress([&] {
        started = true;
        started.notify_one();
    });
    std::thread killer([&] {
        started.wait(false);
        cluster_.kill(2);
    });
    const RunSummary summary = run(1, progress);
    killer.join();

    EXPECT_EQ(summary.added, 1500) << summary.firstError;
    EXPECT_EQ(summary.failed, 0);
    cluster_.start();
    for (int node = 1; node <= 3; ++node) EXPECT_EQ(rowsOn(node, kRowsByBuyid), expected) << node;
}

// Node 1, the run's own node, fails in the middle of the run: killed, or cut off from its peers
// so that it leaves the primary component while it runs. Either way the run ends with counts
// that claim no more than the cluster holds, and a second run through node 3 adds the rest.
class RunNodeFailure : public GaleraConversion, public ::testing::WithParamInterface<const char*> {
protected:
    void fail() {
        if (isolating()) {
            isolate(1, true);
        } else {
            cluster_.kill(1);
        }
    }
    void mend() {
        if (isolating()) isolate(1, false);
        cluster_.start();
    }
    bool isolating() const { return std::string_view(GetParam()) == "isolated"; }
};

TEST_P(RunNodeFailure, TheRunsCountsAreHonestAndASecondRunThroughNode3AddsTheRest) {
    constexpr int kItems = 1500;
    const Rows expected = writeItems(kItems);
    std::atomic<bool> started = false;
    EarlyProgress progress([&] {
        started = true;
        started.notify_one();
    });
    std::thread failer([&] {
        started.wait(false);
        fail();
    });
    const RunSummary first = run(1, progress);
    failer.join();

    EXPECT_EQ(first.total, kItems);
    EXPECT_EQ(first.added + first.skipped + first.failed, kItems);
    EXPECT_GT(first.failed, 0);
    EXPECT_FALSE(first.firstError.empty());
    const std::int64_t kept = countOn(3);
    EXPECT_LE(first.added, kept);

    const RunSummary second = run(3);
    EXPECT_EQ(second.added, kItems - kept);
    EXPECT_EQ(second.skipped, kept);
    EXPECT_EQ(second.failed, 0) << second.firstError;
    EXPECT_EQ(rowsOn(3, kRowsByBuyid), expected);

    mend();
    EXPECT_EQ(rowsOn(1, kRowsByBuyid), expected);
}

INSTANTIATE_TEST_SUITE_P(GaleraNode1, RunNodeFailure, ::testing::Values("killed", "isolated"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(GaleraConversion, TwoRunsThroughTwoNodesAddEveryItemExactlyOnce) {
    constexpr int kItems = 1500;
    const Rows expected = writeItems(kItems);
    rowsOn(1, "ALTER TABLE furniture_template ADD UNIQUE KEY unique_buyid (buyid)");
    const std::string throughNode1 = settingsFor(1);
    const std::string throughNode2 = settingsFor(2);

    RunSummary second;
    std::thread other([&] {
        QuietProgress progress;
        second = runConversion(root_.text(), throughNode2, progress);
    });
    QuietProgress progress;
    const RunSummary first = runConversion(root_.text(), throughNode1, progress);
    other.join();

    // Each item is added by one run and skipped by the other, found present either by its
    // lookup or once its insert was refused as a duplicate.
    for (const RunSummary& summary : {first, second}) {
        EXPECT_EQ(summary.total, kItems);
        EXPECT_EQ(summary.failed, 0) << summary.firstError;
        EXPECT_EQ(summary.added + summary.skipped, kItems);
    }
    EXPECT_EQ(first.added + second.added, kItems);
    for (int node = 1; node <= 3; ++node) EXPECT_EQ(rowsOn(node, kRowsByBuyid), expected) << node;
}

// Two updates of the same changed rows through two nodes at once: the cluster's certification
// conflicts are retried, no row counted updated lacks its values, and an update through a third
// node afterwards leaves the table in step on every node.
TEST_F(GaleraConversion, TwoUpdatesThroughTwoNodesEndInStepOnEveryNode) {
    constexpr int kItems = 1500;
    writeItems(kItems);
    ASSERT_EQ(run(1).failed, 0);
    for (int i = 0; i < kItems; i += 2)
        testing::writeBytes(root_.path() / std::to_string(700000 + i) / "name.txt", "renamed");
    const std::string throughNode1 = settingsFor(1);
    const std::string throughNode2 = settingsFor(2);
    const auto update = [&](const std::string& settings) {
        QuietProgress progress;
        return runSync(root_.text(), settings, progress, SyncOptions{true, false, nullptr});
    };

    SyncSummary second;
    std::thread other([&] { second = update(throughNode2); });
    const SyncSummary first = update(throughNode1);
    other.join();
    for (const SyncSummary& summary : {first, second}) {
        EXPECT_EQ(summary.added, 0);
        EXPECT_EQ(summary.updated + summary.unchanged + summary.failed, kItems);
        EXPECT_LE(summary.updated, kItems / 2);
    }
    const Rows renamed =
        rowsOn(1, "SELECT COUNT(*) FROM furniture_template WHERE name = 'renamed'");
    EXPECT_GE(std::stoll(renamed[0][0]), std::max(first.updated, second.updated));

    const SyncSummary last = update(settingsFor(3));
    EXPECT_EQ(last.failed, 0) << last.firstError;
    for (int node = 1; node <= 3; ++node) {
        EXPECT_EQ(rowsOn(node, "SELECT COUNT(*), SUM(name = 'renamed') FROM furniture_template"),
                  (Rows{{std::to_string(kItems), std::to_string(kItems / 2)}}))
            << node;
        QuietProgress progress;
        EXPECT_TRUE(runSync(root_.text(), settingsFor(node), progress, SyncOptions{}).inStep())
            << node;
    }
}

// A node that leaves the primary component while it commits may report a failure for a
// transaction that its peers commit all the same: the run cannot know, and says so.
TEST_F(GaleraConversion, ACommitOnANodeLeavingThePrimaryComponentLeavesItsRowsUncertain) {
    writeItems(1);
    // The insert takes three seconds, so that node 1 leaves while it runs and the COMMIT comes
    // after (refused with 1180, "Not connected to Primary Component").
    varnel::testing::queryRows(cluster_.node(1), database_,
                               "CREATE TRIGGER slow_insert BEFORE INSERT ON furniture_template "
                               "FOR EACH ROW SET @slept = SLEEP(3)");
    std::thread isolator([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        isolate(1, true);
    });
    const RunSummary summary = run(1);
    isolator.join();
    isolate(1, false);
    cluster_.start();

    EXPECT_EQ(summary.added, 0);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.uncertain, 1) << summary.firstError;
    EXPECT_NE(summary.text().find("The connection was lost while 1 of them were being committed"),
              std::string::npos)
        << summary.text();
}

// A node that may not set causal reads for a session, as where the variable needs a right.
varnel::testing::RefusingProxy::Refusal causalReadsRefused() {
    return {"SET SESSION wsrep", 1227, "42000",
            "Access denied; you need (at least one of) the SUPER privilege(s) for this operation",
            -1};
}

// How a second connection sees the first one's commits, for an account holding only what a run
// needs: on the same node at once; on another node once its session reads causally; and not
// assured where that node refuses causal reads.
TEST_F(GaleraConversion, ASecondConnectionSeesTheFirstsCommitsOrIsKnownNotTo) {
    struct Case {
        const char* what;
        int secondNode;
        bool refuseCausalReads;
        CommitsSeen seen;
    };
    const varnel::testing::SandboxServer account = varnel::testing::createAccount(
        cluster_.node(1), database_, database_ + "_a", "SELECT, INSERT");
    const auto settingsThrough = [&](const std::string& name, int port) {
        varnel::testing::SandboxServer server = account;
        server.port = port;
        const fs::path file = workspace_.path() / (name + ".ini");
        varnel::testing::writeConfigurationIni(file, server, database_);
        return file.string();
    };
    for (int node = 2; node <= 3; ++node) rowsOn(node, "SELECT 1");  // the account is known there
    for (const Case& test :
         {Case{"same node", 1, false, CommitsSeen::sameServer},
          Case{"another node", 2, false, CommitsSeen::causalReads},
          Case{"another node refusing causal reads", 3, true, CommitsSeen::notAssured}}) {
        SCOPED_TRACE(test.what);
        varnel::testing::RefusingProxy refusing(cluster_.node(test.secondNode).host,
                                                cluster_.node(test.secondNode).port,
                                                causalReadsRefused());
        settings::MySqlConnection own =
            settings::MySqlConnection::connectMySQL(settingsThrough("own", cluster_.node(1).port));
        settings::MySqlConnection second = settings::MySqlConnection::connectMySQL(settingsThrough(
            "second",
            test.refuseCausalReads ? refusing.port() : cluster_.node(test.secondNode).port));
        EXPECT_EQ(makeCommitsSeen(own, second), test.seen);
        const settings::QueryOutcome waits =
            second.queryRows("SELECT @@SESSION.wsrep_sync_wait & 1", {});
        ASSERT_TRUE(waits.statement.succeeded) << waits.statement.errorMessage;
        EXPECT_EQ(waits.rows, Rows{{test.seen == CommitsSeen::causalReads ? "1" : "0"}});
    }
}

// Behind a balancer that sends each new connection to the next node, the run writes through node
// 1 and looks up through node 2, whose applier a read lock holds back for a while from before the
// run. Folder "a" equals folder "A" under buyid's collation, many batches later: its lookup must
// see "A"'s commit, and the run adds it once, whether node 2 reads causally or refuses to (and
// the run then looks up on its own connection). The account holds what a run needs.
class BalancedRun : public GaleraConversion, public ::testing::WithParamInterface<bool> {};

TEST_P(BalancedRun, ANameEqualToOneCommittedBatchesBeforeIsNotAddedTwice) {
    constexpr int kBetween = 300;
    writeItem(root_.path(), "A", typicalItem("A"));
    for (int i = 0; i < kBetween; ++i) {
        const std::string name = "B" + std::to_string(1000 + i);
        writeItem(root_.path(), name, typicalItem(name));
    }
    writeItem(root_.path(), "a", typicalItem("a"));
    varnel::testing::SandboxServer account = varnel::testing::createAccount(
        cluster_.node(1), database_, database_ + "_a", "SELECT, INSERT");
    varnel::testing::RoundRobinProxy balancer(
        account.host, {cluster_.node(1).port, cluster_.node(2).port, cluster_.node(3).port});
    varnel::testing::RefusingProxy refusing(account.host, balancer.port(), causalReadsRefused());
    account.port = GetParam() ? refusing.port() : balancer.port();
    const fs::path settings = workspace_.path() / "balanced.ini";
    varnel::testing::writeConfigurationIni(settings, account, database_);

    // Node 2 first applies everything before the run (the table, the account), then holds its
    // applier back under the lock: it leaves flow control, and node 1 commits on meanwhile.
    // Node 2 counts the reads that waited for its applier (the holder's first read is one).
    const auto causalReadsOn2 = [&] {
        return std::stoll(varnel::testing::queryRows(cluster_.node(2), "",
                                                     "SHOW GLOBAL STATUS LIKE 'wsrep_causal_reads'")
                              .at(0)
                              .at(1));
    };
    const std::int64_t causalReadsBefore = causalReadsOn2() + 1;
    // The lock's own session reads without waiting, which its lock would block.
    std::string holderError;
    std::thread holder([&] {
        try {
            varnel::testing::queryRows(
                cluster_.node(2), database_,
                "SET SESSION wsrep_sync_wait = 1; SELECT COUNT(*) FROM furniture_template; "
                "SET SESSION wsrep_sync_wait = 0; FLUSH TABLES WITH READ LOCK; SELECT SLEEP(8)");
        } catch (const std::exception& error) {
            holderError = error.what();
        }
    });
    awaitStatus(2, "wsrep_local_state_comment", "Donor/Desynced");
    QuietProgress progress;
    const RunSummary summary = runConversion(root_.text(), settings.string(), progress);
    holder.join();
    ASSERT_EQ(holderError, "");
    // Reading causally, the run's lookups went to node 2; refused, none did.
    if (GetParam()) {
        EXPECT_EQ(causalReadsOn2(), causalReadsBefore);
    } else {
        EXPECT_GT(causalReadsOn2(), causalReadsBefore + 2);
    }

    EXPECT_EQ(summary.failed, 0) << summary.firstError;
    EXPECT_EQ(summary.added, kBetween + 1);
    EXPECT_EQ(summary.skipped, 1);
    EXPECT_EQ(rowsOn(1, "SELECT buyid FROM furniture_template WHERE buyid = 'a'"), Rows{{"A"}});
    cluster_.start();
    EXPECT_EQ(countOn(2), kBetween + 1);
}

INSTANTIATE_TEST_SUITE_P(GaleraConversion, BalancedRun, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "CausalReadsRefused" : "CausalReads");
});

// A node outside the primary component refuses every statement; the run must take that as a
// lost connection and not go on sending statements to it.
TEST_F(GaleraConversion, ANodeOutsideThePrimaryComponentIsALostConnection) {
    settings::MySqlConnection connection = settings::MySqlConnection::connectMySQL(settingsFor(3));
    isolate(3, true);
    awaitStatus(3, "wsrep_ready", "OFF");
    const std::vector<std::string> values = {"isolated"};
    const settings::StatementOutcome outcome = connection.runSQL(
        "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, "
        "hsit, type, var, buyid, stack) VALUES ('', '', '', '', '', '', '', '', "
        "'', ?, '0')",
        values);
    isolate(3, false);
    cluster_.start();

    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.connectionLost);
    EXPECT_NE(outcome.errorMessage.find("WSREP has not yet prepared node for application use"),
              std::string::npos)
        << outcome.errorMessage;
    EXPECT_EQ(countOn(1), 0);
}

}  // namespace
}  // namespace varnel::convert
