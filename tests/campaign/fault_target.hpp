// The servers a campaign runs the command against and the faults it injects into them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "campaign_tree.hpp"
#include "child_process.hpp"
#include "sandbox.hpp"

namespace varnel::campaign {

enum class Fault {
    ServerKilled,        // SIGKILL, then started again at once, while the command runs
    ServerFrozen,        // SIGSTOP past the command's read timeout, then SIGCONT
    LinkCut,             // every connection closed at once
    LinkBlackHoled,      // nothing passes, past the command's read timeout
    CommandKilled,       // SIGKILL to the command
    CommandInterrupted,  // SIGINT to the command
    NodeKilled,          // another node of the cluster killed
    NodeIsolated,        // a node (maybe the command's) cut off from its peers
    OwnNodeKilled,       // the node the command talks to killed
};
const char* faultName(Fault fault);

/// One server or a cluster: what the command connects to, the table's rows, the faults.
class FaultTarget {
public:
    virtual ~FaultTarget() = default;
    /// The faults of the servers and links this target has, besides the command's own.
    virtual std::vector<Fault> faults() const = 0;
    /// Where the command connects to (a proxy's port, maybe) and the folder of its ODBC setup.
    virtual testing::SandboxServer commandServer() const = 0;
    virtual std::filesystem::path odbcFolder() const = 0;
    /// An empty database `database()` holding an empty furniture_template.
    virtual void freshDatabase() = 0;
    static std::string database() { return "campaign"; }
    /// Every row of the table (the converter's columns), and their number, as read once every
    /// committed write has reached the server that answers.
    std::vector<Row> rows() const;
    std::int64_t count() const;
    /// Injects `fault` while `command` runs; blocks while the fault lasts (for a freeze or a black
    /// hole until the command ends or a grace time passes). Gives what it did, in words.
    virtual std::string inject(Fault fault, ChildProcess& command, std::mt19937_64& random) = 0;
    /// Every server running, reachable and (in a cluster) back in step.
    virtual void mend() = 0;
    /// Blocks until the server the command talks to runs no session of the command any more: a
    /// command killed after sending a statement leaves the server finishing it, and rows counted
    /// before it has would be counted to the next run.
    void awaitCommandSessionsGone() const;
    /// The rows of `sql` in `database()`.
    virtual std::vector<Row> select(const std::string& sql) const = 0;
    /// The rows of `sql` in `database()` on the server the command talks to.
    virtual std::vector<Row> selectOnCommandServer(const std::string& sql) const = 0;
    /// The last lines of the servers' logs.
    virtual std::string serverLines() const = 0;
};

/// A private sandbox server in `stateDir`, the command reaching it through a proxy.
std::unique_ptr<FaultTarget> singleServer(const std::filesystem::path& stateDir);
/// A private three-node Galera cluster in `stateDir`, the command talking to node 1.
std::unique_ptr<FaultTarget> galeraCluster(const std::filesystem::path& stateDir);

}  // namespace varnel::campaign
