/*
 * Gives tests access to real database servers that outside scripts start and stop. The scripts run
 * as child processes and leave an env file in a state directory; the code parses that file into a
 * SandboxServer, which the SQL helpers use to connect, create databases and accounts, and fetch
 * rows. Each helper opens its own connection and closes it on return, so no session state carries
 * over between calls. Failures surface as exceptions, except in the two functions that return a
 * script's exit status.
 */
#include "sandbox.hpp"

#include <mysql.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace varnel::testing {
namespace {

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sandbox script writes its env file with printf %q; its values hold no quotes, so
// undoing the backslash escapes is all the parsing needed.
std::string unescapeShellWord(std::string_view word) {
    std::string plain;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '\\' && i + 1 < word.size()) ++i;
        plain += word[i];
    }
    return plain;
}

struct MysqlCloser {
    void operator()(MYSQL* handle) const { mysql_close(handle); }
};
using MysqlHandle = std::unique_ptr<MYSQL, MysqlCloser>;

struct ResultFreer {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFreer>;

// mysql_error() points into the handle, so its text is copied into the exception before unwinding
// closes the handle.
[[noreturn]] void throwClientError(MYSQL* handle, std::string_view what) {
    throw std::runtime_error(std::string(what) + ": " + mysql_error(handle));
}

MysqlHandle connectClient(const SandboxServer& server, std::string_view database) {
    MysqlHandle handle(mysql_init(nullptr));
    if (!handle) throw std::runtime_error("mysql_init failed");
    // Must come before the connection is made, as the character set is agreed on during login.
    mysql_options(handle.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const std::string db(database);
    // An empty name connects without a default database, which is needed when the database does
    // not exist yet. CLIENT_MULTI_STATEMENTS allows several statements in one string.
    if (!mysql_real_connect(handle.get(), server.host.c_str(), server.user.c_str(),
                            server.password.c_str(), db.empty() ? nullptr : db.c_str(),
                            static_cast<unsigned>(server.port), nullptr, CLIENT_MULTI_STATEMENTS))
        throwClientError(handle.get(), "connecting to the sandbox server");
    return handle;
}

// Runs `sql` (one or more statements) and returns the rows of the last result set.
std::vector<std::vector<std::string>> runStatements(MYSQL* handle, std::string_view sql) {
    if (mysql_real_query(handle, sql.data(), sql.size()) != 0)
        throwClientError(handle, "query failed");
    std::vector<std::vector<std::string>> rows;
    // Walks through every result, because an error in a later statement shows only when its result
    // is asked for.
    for (;;) {
        ResultHandle result(mysql_store_result(handle));
        if (result) {
            // Only a statement with a result set replaces the rows; "SELECT 1; SET @a = 2" still
            // returns the row of the SELECT.
            rows.clear();
            const unsigned columns = mysql_num_fields(result.get());
            while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
                // The lengths keep values that hold zero bytes whole. An SQL NULL becomes an empty
                // string, so callers cannot tell the two apart.
                const unsigned long* lengths = mysql_fetch_lengths(result.get());
                auto& values = rows.emplace_back();
                for (unsigned c = 0; c < columns; ++c)
                    values.emplace_back(row[c] ? std::string(row[c], lengths[c]) : std::string());
            }
        } else if (mysql_field_count(handle) != 0) {
            throwClientError(handle, "reading the result failed");
        }
        // Returns 0 when another result follows, -1 after the last one and a positive number on
        // error.
        const int more = mysql_next_result(handle);
        if (more > 0) throwClientError(handle, "statement failed");
        if (more < 0) return rows;
    }
}

// Guards names that are put into SQL text unescaped: "db_1" passes, while "a-b", "a`b" and the
// empty string do not.
bool isPlainName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// Runs `script` `arguments...` with `variable` naming the sandbox's state directory; returns its
// exit status (128 + the signal's number when a signal ended it).
int scriptStatus(const char* script, const char* variable, const std::filesystem::path& stateDir,
                 std::vector<std::string> arguments, const std::string& serverOptions = "") {
    // The pointers refer to the strings in `arguments`, a copy that lives until the function
    // returns; execv() needs the null at the end.
    std::vector<char*> argv{const_cast<char*>(script)};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Set in the child only, so the test process keeps its own environment.
        setenv(variable, stateDir.c_str(), 1);
        if (!serverOptions.empty())
            setenv("MARIADB_SANDBOX_SERVER_OPTIONS", serverOptions.c_str(), 1);
        execv(script, argv.data());
        // Reached only if execv() failed; 127 is the shell's status for a command not found.
        // _exit() skips the exit handlers and buffered output inherited from the test process.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then repeated.
    while (waitpid(child, &status, 0) < 0) {
    }
    // Exit status 3 gives 3; an end by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// For callers that need success: any status but 0 throws. `arguments` must not be empty, as its
// first element goes into the message.
void runScript(const char* script, const char* variable, const std::filesystem::path& stateDir,
               std::vector<std::string> arguments, const std::string& serverOptions = "") {
    if (scriptStatus(script, variable, stateDir, arguments, serverOptions) != 0)
        throw std::runtime_error(std::string(script) + " " + arguments.front() + " failed");
}

void runScript(const std::filesystem::path& stateDir, const char* verb,
               const std::string& serverOptions = "") {
    runScript(VARNEL_SANDBOX_SCRIPT, "MARIADB_SANDBOX_DIR", stateDir, {verb}, serverOptions);
}

// The export lines of a sandbox's env file, name -> value.
std::map<std::string, std::string> readEnvFile(const std::filesystem::path& stateDir) {
    std::map<std::string, std::string> variables;
    std::istringstream lines(readFile(stateDir / "env"));
    for (std::string line; std::getline(lines, line);) {
        constexpr std::string_view prefix = "export ";
        // The first equals sign splits the line, so a value may hold more of them: `export
        // A_PORT=3307` gives "A_PORT" and "3307". Other lines are skipped, and a repeated name
        // keeps its last value.
        const auto equals = line.find('=');
        if (!line.starts_with(prefix) || equals == std::string::npos) continue;
        variables[line.substr(prefix.size(), equals - prefix.size())] =
            unescapeShellWord(std::string_view(line).substr(equals + 1));
    }
    return variables;
}

// The server that `variables` describe: the login under `prefix`, the server's own port, socket
// and process id under `prefix` with `serverSuffix`.
SandboxServer serverFromEnv(const std::map<std::string, std::string>& variables,
                            const std::string& prefix, const std::string& serverSuffix,
                            const std::filesystem::path& stateDir) {
    const auto value = [&](const std::string& name) {
        const auto found = variables.find(prefix + name);
        return found == variables.end() ? std::string() : found->second;
    };
    // With prefix "GALERA_SANDBOX_" and suffix "_2" the port comes from GALERA_SANDBOX_PORT_2,
    // while the user comes from GALERA_SANDBOX_USER, which all nodes share. A missing number reads
    // as 0; text that is no number makes std::stoi throw.
    const auto number = [&](const std::string& name) {
        const std::string text = value(name + serverSuffix);
        return text.empty() ? 0 : std::stoi(text);
    };
    SandboxServer server{value("HOST"), number("PORT"),    value("SOCKET" + serverSuffix),
                         value("USER"), value("PASSWORD"), value("DATABASE"),
                         number("PID")};
    // A missing port or user is an error here; the other fields may stay empty.
    if (server.port == 0 || server.user.empty())
        throw std::runtime_error("incomplete sandbox description in " + stateDir.string());
    return server;
}

// Ends server `pid` with SIGKILL, as a crash would, and waits until it is gone.
void killServer(int pid) {
    ::kill(pid, SIGKILL);
    // The server is not our child, so it cannot be waited for: watch /proc until it has ended
    // (as a zombie awaiting its reaper it holds no port, socket or file any more).
    const auto stat = std::filesystem::path("/proc") / std::to_string(pid) / "stat";
    for (;;) {
        // Opened anew on each pass to get the present state; once the process is gone, opening
        // fails and the wait ends.
        std::ifstream in(stat);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The state letter follows the command name, as in "4242 (name) Z 1". The name may itself
        // hold a parenthesis, so the last one is looked for.
        const auto close = text.rfind(')');
        if (!in || close == std::string::npos || text.compare(close, 4, ") Z ") == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// Hands back the script's status and does not throw on a failed run, so a test can examine the
// outcome itself.
int runSandboxScript(const std::filesystem::path& stateDir, const char* verb) {
    return scriptStatus(VARNEL_SANDBOX_SCRIPT, "MARIADB_SANDBOX_DIR", stateDir, {verb});
}

int runGaleraScript(const std::filesystem::path& stateDir, const char* verb) {
    return scriptStatus(VARNEL_GALERA_SCRIPT, "GALERA_SANDBOX_DIR", stateDir, {verb});
}

SandboxServer sandboxServer(const std::filesystem::path& stateDir) {
    return serverFromEnv(readEnvFile(stateDir), "MARIADB_SANDBOX_", "", stateDir);
}

SandboxServer sandboxServer() {
    const char* stateDir = std::getenv("MARIADB_SANDBOX_DIR");
    // An empty variable counts as unset; otherwise the env file would be looked for in the current
    // directory.
    if (!stateDir || !*stateDir)
        throw std::runtime_error("MARIADB_SANDBOX_DIR is not set: run the test under ctest");
    return sandboxServer(std::filesystem::path(stateDir));
}

std::string createScratchDatabase(const SandboxServer& server, std::string_view name) {
    if (!isPlainName(name))
        throw std::invalid_argument("scratch database names are letters, digits, _");
    const std::string db(name);
    // The sandbox user holds every privilege on every database, so no grant is needed.
    const auto handle = connectClient(server, "");
    // Dropping first gives repeated runs an empty database. USE comes before the schema text so
    // that table names without a database land in the new one.
    runStatements(handle.get(), "DROP DATABASE IF EXISTS `" + db + "`; CREATE DATABASE `" + db +
                                    "` CHARACTER SET utf8mb4; USE `" + db + "`; " +
                                    readFile(VARNEL_SCHEMA_FILE));
    return db;
}

std::string createScratchDatabase(std::string_view name) {
    return createScratchDatabase(sandboxServer(), name);
}

SandboxServer createAccount(const SandboxServer& server, std::string_view database,
                            std::string_view user, std::string_view rights,
                            std::string_view table) {
    // All three names are checked, the table even when no rights are given. `rights` goes into the
    // GRANT as it is, so it must be valid SQL.
    for (const std::string_view name : {database, user, table}) {
        if (!isPlainName(name))
            throw std::invalid_argument("account, database and table names are letters, digits, _");
    }
    // The copy keeps the address and database of `server`; only the login changes.
    SandboxServer account = server;
    account.user = user;
    account.password = "pw_" + std::string(user);
    std::string sql;
    // The server treats the same user at two hosts as two accounts, so both are made, with the
    // same password and rights, for TCP and socket logins.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        const std::string who = "'" + account.user + "'@'" + host + "'";
        sql += "DROP USER IF EXISTS " + who + "; CREATE USER " + who + " IDENTIFIED BY '" +
               account.password + "'; ";
        if (!rights.empty()) {
            sql += "GRANT " + std::string(rights) + " ON `" + std::string(database) + "`.`" +
                   std::string(table) + "` TO " + who + "; ";
        }
    }
    const auto handle = connectClient(server, "");
    runStatements(handle.get(), sql);
    return account;
}

void writeConfigurationIni(const std::filesystem::path& file, const SandboxServer& server,
                           std::string_view database) {
    // Binary mode writes the \r\n line ends unchanged.
    std::ofstream out(file, std::ios::binary);
    out << "[SQL]\r\nserver=" << server.host << "\r\nport=" << server.port
        << "\r\ndatabase=" << database << "\r\nusername=" << server.user
        << "\r\npassword=" << server.password << "\r\n";
    // Flushing first brings out write errors that buffering would hide; a file that could not be
    // opened fails here too.
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::vector<std::vector<std::string>> queryRows(const SandboxServer& server,
                                                std::string_view database, std::string_view sql) {
    const auto handle = connectClient(server, database);
    return runStatements(handle.get(), sql);
}

std::vector<std::vector<std::string>> queryRows(std::string_view database, std::string_view sql) {
    return queryRows(sandboxServer(), database, sql);
}

// Returns only once the start script has succeeded. If it fails the constructor throws, and the
// destructor, with its stop, does not run.
PrivateSandbox::PrivateSandbox(std::filesystem::path stateDir, std::string serverOptions)
    : stateDir_(std::move(stateDir)), serverOptions_(std::move(serverOptions)) {
    start();
}

PrivateSandbox::~PrivateSandbox() {
    try {
        runScript(stateDir_, "stop");
    } catch (...) {
        // A destructor cannot report; the state directory stays behind for inspection.
    }
}

// Uses the same directory and options each time, so a server ended by kill() comes back with the
// settings it had.
void PrivateSandbox::start() {
    runScript(stateDir_, "start", serverOptions_);
}

// The server gets no chance to shut down in order; on return its process has ended.
void PrivateSandbox::kill() {
    killServer(server().pid);
}

// Only takes note of the directory: neither the constructor nor a lookup starts a node.
GaleraCluster::GaleraCluster() {
    const char* stateDir = std::getenv("GALERA_SANDBOX_DIR");
    if (!stateDir || !*stateDir)
        throw std::runtime_error("GALERA_SANDBOX_DIR is not set: run the test under ctest");
    stateDir_ = stateDir;
}

int GaleraCluster::nodes() const {
    // Throws if the env file lacks the count or holds no number there.
    return std::stoi(readEnvFile(stateDir_).at("GALERA_SANDBOX_NODES"));
}

// Reads the env file on each call, so the result follows what the script last wrote. A number
// without an entry yields port 0 and throws.
SandboxServer GaleraCluster::node(int number) const {
    return serverFromEnv(readEnvFile(stateDir_), "GALERA_SANDBOX_", "_" + std::to_string(number),
                         stateDir_);
}

void GaleraCluster::start() {
    runScript(VARNEL_GALERA_SCRIPT, "GALERA_SANDBOX_DIR", stateDir_, {"start"});
}

// Ends one node only; the others keep running.
void GaleraCluster::kill(int number) {
    killServer(node(number).pid);
}

}  // namespace varnel::testing
