// The built varnel-convert program run as a child process against the sandbox server (or
// varnel-convert.exe under Wine when VARNEL_CONVERT_UNDER_WINE is 1), and a server's main folder
// for it: shared by the program's tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "item_tree.hpp"
#include "sandbox.hpp"
#include "test_database.hpp"
#if VARNEL_CONVERT_UNDER_WINE
#include "wine_program.hpp"
#endif

namespace {

namespace fs = std::filesystem;
using varnel::convert::testing::TempFolder;
using varnel::convert::testing::typicalItem;
using varnel::convert::testing::writeItem;
using Rows = std::vector<std::vector<std::string>>;

/// What a finished run of the program left: its exit status (128 + N when signal N ended it)
/// and everything it wrote.
struct Finished {
    int status = -1;
    std::string out, err;
};

int statusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

/// The command line that runs the program with `arguments`: the built one, or (Linux only) the
/// copy of it `copy` when that is not empty.
std::vector<std::string> programCommand(const std::vector<std::string>& arguments,
                                        [[maybe_unused]] const fs::path& copy = {}) {
#if VARNEL_CONVERT_UNDER_WINE
    return varnel::testing::wineCommand("varnel-convert.exe", arguments);
#else
    std::vector<std::string> command{copy.empty() ? std::string(VARNEL_CONVERT_PROGRAM)
                                                  : copy.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
#endif
}

// In the child: run the program (or `copy`) in `folder`; never returns.
[[noreturn]] void execProgram(const fs::path& folder, const std::vector<std::string>& arguments,
                              const fs::path& copy = {}) {
    const std::vector<std::string> command = programCommand(arguments, copy);
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::setenv("WINEDEBUG", "-all", 1);  // Wine's own messages would mix with the program's
    if (::chdir(folder.c_str()) == 0) ::execv(argv[0], argv.data());
    std::perror("varnel-convert test: exec");
    ::_exit(127);
}

/// The program (or the Linux program `copy`) running in `folder` with its standard output and
/// error on pipes.
class ProgramRun {
public:
    ProgramRun(const fs::path& folder, const std::vector<std::string>& arguments,
               const fs::path& copy = {}) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            const int nothing = ::open("/dev/null", O_RDONLY);
            ::dup2(nothing, STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            execProgram(folder, arguments, copy);
        }
        ::close(out[1]);
        ::close(err[1]);
        fds_[0] = out[0];
        fds_[1] = err[0];
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ~ProgramRun() {
        for (const int fd : fds_) {
            if (fd >= 0) ::close(fd);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    /// Whether the program has ended; it stays reaped for finish(), and is never signalled again.
    bool hasEnded() {
        int waitStatus = 0;
        if (pid_ > 0 && ::waitpid(pid_, &waitStatus, WNOHANG) == pid_) {
            pid_ = -1;
            endStatus_ = waitStatus;
        }
        return pid_ < 0;
    }

    void signal(int number) {
        if (pid_ > 0) ::kill(pid_, number);
    }

    /// Reads both streams until the program has ended and what they held by then is read. A
    /// process that the program left running (Wine's services) may keep the streams open, so
    /// their end is not waited for.
    Finished finish() {
        for (bool ended = hasEnded();;) {
            const bool gotAny = readSome(ended ? 0 : 100);  // waits 100 ms at most while it runs
            if (ended && !gotAny) break;
            ended = hasEnded();
        }
        return {statusOf(endStatus_), text_[0], text_[1]};
    }

private:
    // Reads what the streams have, waiting up to `waitMs` for something; true if it got any.
    bool readSome(int waitMs) {
        pollfd polled[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
        if (fds_[0] < 0 && fds_[1] < 0) return false;
        if (::poll(polled, 2, waitMs) <= 0) return false;
        bool gotAny = false;
        for (int i = 0; i < 2; ++i) {
            if (fds_[i] < 0 || polled[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds_[i], buffer, sizeof buffer);
            if (got > 0) {
                text_[i].append(buffer, static_cast<std::size_t>(got));
                gotAny = true;
            } else {
                ::close(fds_[i]);
                fds_[i] = -1;
            }
        }
        return gotAny;
    }

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};  // standard output, standard error
    std::string text_[2];
    int endStatus_ = 0;  // as waitpid() gave it
};

Finished runProgram(const fs::path& folder, const std::vector<std::string>& arguments,
                    const fs::path& copy = {}) {
    return ProgramRun(folder, arguments, copy).finish();
}

/// Runs the program in `folder` on a pseudo-terminal of `columns` columns; what it wrote to the
/// terminal (standard output and error together) comes back in `out`.
[[maybe_unused]] Finished runOnTerminal(const fs::path& folder,
                                        const std::vector<std::string>& arguments,
                                        unsigned short columns) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("forkpty");
    if (pid == 0) execProgram(folder, arguments);
    // Reads until the program has ended and what the terminal held by then is read: a process
    // that the program left running (Wine's services) may keep the terminal open.
    Finished finished;
    int waitStatus = 0;
    for (bool ended = false;;) {
        pollfd polled{terminal, POLLIN, 0};
        bool gotAny = false;
        if (::poll(&polled, 1, ended ? 0 : 100) > 0) {  // waits 100 ms at most while it runs
            char buffer[4096];
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got > 0) {
                finished.out.append(buffer, static_cast<std::size_t>(got));
                gotAny = true;
            } else if (!ended && !(got < 0 && errno == EINTR)) {
                // EIO: every holder closed its side; the program is ending.
                ::waitpid(pid, &waitStatus, 0);
                ended = true;
                continue;
            }
        }
        if (ended && !gotAny) break;
        if (!ended) ended = ::waitpid(pid, &waitStatus, WNOHANG) == pid;
    }
    ::close(terminal);
    finished.status = statusOf(waitStatus);
    return finished;
}

/// The schema file that a missing table's message names: the one the build puts beside the
/// program.
[[maybe_unused]] std::string installedSchemaFile() {
#if VARNEL_CONVERT_UNDER_WINE
    return varnel::testing::windowsPath(varnel::testing::wineSetup().bin / "schema.sql");
#else
    return (fs::canonical(VARNEL_CONVERT_PROGRAM).parent_path() / "schema.sql").string();
#endif
}

[[maybe_unused]] bool matches(const std::string& actual, const std::string& expected) {
    // An expectation ending with "..." asks for that beginning only; one holding "{...}" for
    // the text before it at the beginning and the text after it at the end.
    if (const std::size_t gap = expected.find("{...}"); gap != std::string::npos) {
        const std::string before = expected.substr(0, gap), after = expected.substr(gap + 5);
        return actual.size() >= before.size() + after.size() && actual.starts_with(before) &&
               actual.ends_with(after);
    }
    if (expected.ends_with("..."))
        return actual.starts_with(expected.substr(0, expected.size() - 3));
    return actual == expected;
}

// A server's main folder as the program expects it: buy_furni/ with items 101, 102 and 103, and
// local/settings/configuration.ini pointing at a scratch database of the test's own.
class ConvertProgram : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = varnel::testing::sandboxServer();
        for (const char* name : {"101", "102", "103"}) writeItem(items(), name, typicalItem(name));
        fs::create_directories(settingsFile().parent_path());
        freshDatabase("");
    }

    void freshDatabase(const std::string& suffix) {
        database_ = varnel::testing::createScratchDatabase(
            server_, varnel::testing::testDatabaseName("cli", suffix));
        varnel::testing::writeConfigurationIni(settingsFile(), server_, database_);
    }

    fs::path items() const { return folder_.path() / "buy_furni"; }
    fs::path settingsFile() const { return folder_.path() / "local/settings/configuration.ini"; }

    // From now on the program logs in as an account holding exactly `rights` on
    // furniture_template (one account for each list of rights); gives its user name.
    std::string useAccount(const std::string& rights) {
        auto found = accounts_.find(rights);
        if (found == accounts_.end()) {
            const std::string user = database_ + "_" + std::to_string(accounts_.size());
            found = accounts_
                        .emplace(rights,
                                 varnel::testing::createAccount(server_, database_, user, rights))
                        .first;
        }
        varnel::testing::writeConfigurationIni(settingsFile(), found->second, database_);
        return found->second.user;
    }

    Finished run(const std::vector<std::string>& arguments = {}) const {
        return runProgram(folder_.path(), arguments);
    }

    void insertPresent(const std::vector<std::string>& buyids) const {
        for (const std::string& buyid : buyids) {
            rows(
                "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, "
                "var, buyid, stack) VALUES ('', '', '', '', '', 'present', '', '', '', '" +
                buyid + "', '0')");
        }
    }

    Rows rows(const std::string& sql = "SELECT buyid FROM furniture_template ORDER BY id") const {
        return varnel::testing::queryRows(server_, database_, sql);
    }

    std::int64_t rowCount() const {
        return std::stoll(rows("SELECT COUNT(DISTINCT buyid) FROM furniture_template")[0][0]);
    }

    TempFolder folder_;
    varnel::testing::SandboxServer server_;
    std::string database_;
    std::map<std::string, varnel::testing::SandboxServer> accounts_;
};

}  // namespace
