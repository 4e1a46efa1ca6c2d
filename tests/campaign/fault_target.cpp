/*
 * Runs the database side of a fault campaign: starts a server or a three-node Galera cluster,
 * breaks it on request, repairs it and reads the table back. The single server sits behind a
 * LinkProxy whose port the command gets, while the campaign's own queries go straight to the
 * server, past a cut or silent link. The cluster has no proxy: its faults act on the nodes, the
 * command uses node 1 and table reads go to node 3. Call mend() after inject() and before reading,
 * because the node or server just hit may be the one that answers.
 */
#include "fault_target.hpp"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "link_proxy.hpp"

namespace varnel::campaign {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::SandboxServer;

// The command's READ_TIMEOUT is 30 seconds: a freeze or a black hole lasts past it, unless the
// command ends first.
constexpr auto kPastReadTimeout = 40s;

// The order is relied on elsewhere: checkTable takes buyid from index 9 of a row and compares
// whole rows, so a column added or moved here has to change there and in the expected rows too.
constexpr std::string_view kColumns =
    "SELECT cust, height, inroom, iss, loc, name, hsit, type, var, buyid, stack "
    "FROM furniture_template";

class SingleServer : public FaultTarget {
public:
    explicit SingleServer(const fs::path& stateDir)
        : sandbox_(stateDir), stateDir_(stateDir), link_(sandbox_.server().port) {}

    std::vector<Fault> faults() const override {
        return {Fault::ServerKilled,   Fault::ServerFrozen,  Fault::LinkCut,
                Fault::LinkBlackHoled, Fault::CommandKilled, Fault::CommandInterrupted};
    }
    SandboxServer commandServer() const override {
        SandboxServer server = sandbox_.server();
        server.port = link_.port();
        return server;
    }
    fs::path odbcFolder() const override { return stateDir_; }
    void freshDatabase() override { testing::createScratchDatabase(sandbox_.server(), database()); }
    std::vector<Row> select(const std::string& sql) const override {
        return testing::queryRows(sandbox_.server(), database(), sql);
    }
    std::vector<Row> selectOnCommandServer(const std::string& sql) const override {
        return select(sql);
    }
    // Handles the four server and link faults. The two command faults that faults() also lists
    // reach the default branch and throw, so the caller has to signal the command itself for
    // those.
    std::string inject(Fault fault, ChildProcess& command, std::mt19937_64&) override {
        switch (fault) {
            case Fault::ServerKilled:
                sandbox_.kill();
                sandbox_.start();
                return "server killed and started again";
            case Fault::ServerFrozen: {
                // The pid is read before the freeze, so SIGCONT goes to the very process that was
                // stopped.
                const int pid = sandbox_.server().pid;
                ::kill(pid, SIGSTOP);
                // waitFor gives a value as soon as the command ends, so the freeze lasts 40 s at
                // most and is shorter when the command gives up earlier.
                const bool ended = command.waitFor(kPastReadTimeout).has_value();
                ::kill(pid, SIGCONT);
                return ended ? "server frozen until the command ended" : "server frozen for 40 s";
            }
            case Fault::LinkCut:
                link_.cut();
                return "link cut";
            case Fault::LinkBlackHoled: {
                link_.blackHole();
                const bool ended = command.waitFor(kPastReadTimeout).has_value();
                // Mending closes the connections that went silent, so a command that outlived the
                // wait sees its connection end instead of data resuming.
                link_.mend();
                return ended ? "link black-holed until the command ended"
                             : "link black-holed for 40 s";
            }
            default:
                throw std::logic_error("not a fault of a single server");
        }
    }
    // Meant to work after whichever fault came before. SIGCONT goes first because a stopped
    // process cannot answer anything, and it changes nothing for a process that is already
    // running.
    void mend() override {
        ::kill(sandbox_.server().pid, SIGCONT);
        sandbox_.start();
        link_.mend();
    }
    std::string serverLines() const override { return lastLines(stateDir_ / "error.log", 8); }

private:
    // Must stay declared before link_, whose constructor needs this server's port. Destruction
    // runs in reverse, so the proxy goes before the server behind it.
    mutable testing::PrivateSandbox sandbox_;
    fs::path stateDir_;
    LinkProxy link_;
};

class Cluster : public FaultTarget {
public:
    // The cluster starts inside the initializer of the first member. cluster_ is built after it
    // and so finds GALERA_SANDBOX_DIR set and the nodes up; declaring cluster_ ahead of stateDir_
    // would break that.
    explicit Cluster(const fs::path& stateDir) : stateDir_(started(stateDir)) {}
    ~Cluster() override { testing::runGaleraScript(stateDir_, "stop"); }

    std::vector<Fault> faults() const override {
        return {Fault::NodeKilled, Fault::NodeIsolated, Fault::OwnNodeKilled};
    }
    SandboxServer commandServer() const override { return cluster_.node(1); }
    fs::path odbcFolder() const override { return stateDir_; }
    void freshDatabase() override { testing::createScratchDatabase(cluster_.node(1), database()); }
    std::vector<Row> select(const std::string& sql) const override {
        // Read on node 3 once it has applied every commit the cluster ordered before the read.
        return testing::queryRows(cluster_.node(3), database(),
                                  "SET SESSION wsrep_sync_wait = 1; " + sql);
    }
    // The process list that awaitCommandSessionsGone reads is local to a node, so this must ask
    // node 1, where the command logs in, and not node 3 as select() does.
    std::vector<Row> selectOnCommandServer(const std::string& sql) const override {
        return testing::queryRows(cluster_.node(1), database(), sql);
    }
    std::string inject(Fault fault, ChildProcess&, std::mt19937_64& random) override {
        switch (fault) {
            case Fault::NodeKilled: {
                // Picks node 2 or 3 and leaves the command's node 1 to OwnNodeKilled: a draw of 7
                // gives 7 % 2 = 1, so node 3.
                const int node = 2 + static_cast<int>(random() % 2);
                cluster_.kill(node);
                return "node " + std::to_string(node) + " killed";
            }
            case Fault::NodeIsolated: {
                // Here node 1 can be hit as well: a draw of 7 gives 7 % 3 = 1, so node 2, and a
                // draw of 9 gives node 1.
                const int node = 1 + static_cast<int>(random() % 3);
                isolate(node, true);
                // Remembered after the isolation succeeded, so that mend() knows which node to
                // rejoin; 0 stands for none.
                isolated_ = node;
                return "node " + std::to_string(node) + " isolated";
            }
            case Fault::OwnNodeKilled:
                cluster_.kill(1);
                return "node 1 (the command's) killed";
            default:
                throw std::logic_error("not a fault of a cluster");
        }
    }
    void mend() override {
        // The node is let back in before the cluster is started. Should this query throw,
        // isolated_ keeps its value and a later mend() tries again.
        if (isolated_ != 0) isolate(isolated_, false);
        isolated_ = 0;
        cluster_.start();
    }
    std::string serverLines() const override {
        std::string lines;
        for (int node = 1; node <= 3; ++node) {
            lines += "node " + std::to_string(node) + ":\n" +
                     lastLines(stateDir_ / ("node" + std::to_string(node)) / "error.log", 4);
        }
        return lines;
    }

private:
    // Starts the cluster in `stateDir` and makes it the one GaleraCluster finds. A start that
    // fails stops the nodes it did start: no destructor will.
    static fs::path started(const fs::path& stateDir) {
        ::setenv("GALERA_SANDBOX_DIR", stateDir.c_str(), 1);
        if (testing::runGaleraScript(stateDir, "start") != 0) {
            testing::runGaleraScript(stateDir, "stop");
            throw std::runtime_error("the Galera sandbox did not start");
        }
        return stateDir;
    }
    // The statement runs on the isolated node itself. The setting cuts its replication traffic
    // with the other nodes, not its client connections, so the same route can undo it.
    void isolate(int node, bool isolated) const {
        testing::queryRows(cluster_.node(node), "",
                           std::string("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=") +
                               (isolated ? "1'" : "0'"));
    }

    fs::path stateDir_;
    testing::GaleraCluster cluster_;
    int isolated_ = 0;
};

}  // namespace

const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::ServerKilled:
            return "server killed";
        case Fault::ServerFrozen:
            return "server frozen";
        case Fault::LinkCut:
            return "link cut";
        case Fault::LinkBlackHoled:
            return "link black-holed";
        case Fault::CommandKilled:
            return "command killed";
        case Fault::CommandInterrupted:
            return "command interrupted";
        case Fault::NodeKilled:
            return "node killed";
        case Fault::NodeIsolated:
            return "node isolated";
        case Fault::OwnNodeKilled:
            return "own node killed";
    }
    // Reached for a value outside the enum. The switch has no default, which lets a compiler warn
    // when a new Fault lacks a name.
    return "?";
}

std::vector<Row> FaultTarget::rows() const {
    return select(std::string(kColumns));
}

void FaultTarget::awaitCommandSessionsGone() const {
    // Only the command and the campaign log in to the database; a cluster's own appliers run
    // as "system user". A session still there after two minutes is left to the checks.
    const std::string others = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                               database() + "' AND ID <> CONNECTION_ID() AND USER <> 'system user'";
    // 1200 waits of 100 ms make the 120 s, with the time of the queries on top. The server asked
    // must be up, so mend() has to come before this.
    for (int waited = 0; waited < 1200; ++waited) {
        if (selectOnCommandServer(others).at(0).at(0) == "0") return;
        std::this_thread::sleep_for(100ms);
    }
}

std::int64_t FaultTarget::count() const {
    // Goes through select(), so on a cluster the count comes from node 3 after it has caught up.
    return std::stoll(select("SELECT COUNT(*) FROM furniture_template").at(0).at(0));
}

std::unique_ptr<FaultTarget> singleServer(const fs::path& stateDir) {
    return std::make_unique<SingleServer>(stateDir);
}

std::unique_ptr<FaultTarget> galeraCluster(const fs::path& stateDir) {
    return std::make_unique<Cluster>(stateDir);
}

}  // namespace varnel::campaign
