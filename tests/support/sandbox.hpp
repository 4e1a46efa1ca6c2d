// Test access to the private MariaDB sandbox (scripts/mariadb-sandbox) that the CTest fixture
// `mariadb` starts for tests marked with varnel_requires_database / varnel_discover_database_tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::testing {

/// Where a running sandbox server listens and how to log in to it.
struct SandboxServer {
    std::string host;
    int port = 0;
    std::string socket;
    std::string user;
    std::string password;
    std::string database;
    int pid = 0;
};

/// The sandbox server described by $MARIADB_SANDBOX_DIR/env; throws std::runtime_error when the
/// variable is unset or no sandbox was started there.
SandboxServer sandboxServer();

/// The sandbox server described by `stateDir`/env.
SandboxServer sandboxServer(const std::filesystem::path& stateDir);

/// Drops and re-creates database `name` (letters, digits and "_" only) on `server` holding an
/// empty furniture_template; returns `name`. Tests run in parallel, so each uses its own.
std::string createScratchDatabase(const SandboxServer& server, std::string_view name);
std::string createScratchDatabase(std::string_view name);

/// Creates account `user` (letters, digits and "_"; dropped first if it exists) on `server`, for
/// connections from loopback, holding exactly `rights` (a GRANT's list, such as
/// "SELECT, INSERT"; empty for none) on table `table` of `database` and nothing else; returns
/// `server` with its user and password. Run as `server`'s own user, which holds every right.
SandboxServer createAccount(const SandboxServer& server, std::string_view database,
                            std::string_view user, std::string_view rights,
                            std::string_view table = "furniture_template");

/// Writes a configuration.ini whose section SQL points at `database` on `server`.
void writeConfigurationIni(const std::filesystem::path& file, const SandboxServer& server,
                           std::string_view database);

/// The rows of `sql` run in `database` on `server`, every value as UTF-8 text (NULL as empty).
/// Runs through the MariaDB C client, independently of the ODBC layer under test.
std::vector<std::vector<std::string>> queryRows(const SandboxServer& server,
                                                std::string_view database, std::string_view sql);
std::vector<std::vector<std::string>> queryRows(std::string_view database, std::string_view sql);

/// Runs scripts/mariadb-sandbox `verb` ("start", "stop", "env") on the state directory
/// `stateDir` and gives its exit status.
int runSandboxScript(const std::filesystem::path& stateDir, const char* verb);

/// Runs scripts/galera-sandbox `verb` ("start", "stop", "env") on the state directory `stateDir`
/// and gives its exit status.
int runGaleraScript(const std::filesystem::path& stateDir, const char* verb);

/// A sandbox of its own in `stateDir`, for tests that stop or kill the server. Started by the
/// constructor, stopped (and its state directory removed) by the destructor.
class PrivateSandbox {
public:
    /// `serverOptions`: further options of the server (blank-separated), kept for restarts.
    explicit PrivateSandbox(std::filesystem::path stateDir, std::string serverOptions = "");
    ~PrivateSandbox();
    PrivateSandbox(const PrivateSandbox&) = delete;
    PrivateSandbox& operator=(const PrivateSandbox&) = delete;

    /// The server as of the last start.
    SandboxServer server() const { return sandboxServer(stateDir_); }
    /// Starts the server again on the same data (after kill()); a running one is left alone.
    void start();
    /// Ends the server with SIGKILL, as a crash would, and waits until it is gone.
    void kill();

private:
    std::filesystem::path stateDir_;
    std::string serverOptions_;
};

/// The Galera cluster (scripts/galera-sandbox) that the CTest fixture `galera` starts for tests
/// marked with varnel_discover_galera_tests, found through $GALERA_SANDBOX_DIR.
class GaleraCluster {
public:
    /// Throws std::runtime_error when $GALERA_SANDBOX_DIR is unset.
    GaleraCluster();

    /// The number of nodes.
    int nodes() const;
    /// Node `number` (1-based) as of its last start.
    SandboxServer node(int number) const;
    /// Starts every node that is not running, so that it rejoins, and returns once every node
    /// is back in the cluster and synced with it.
    void start();
    /// Ends node `number` with SIGKILL, as a crash would, and waits until it is gone.
    void kill(int number);

private:
    std::filesystem::path stateDir_;
};

}  // namespace varnel::testing
