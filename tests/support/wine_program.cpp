/*
 * Builds Wine command lines from the test environment, runs commands with captured output and a
 * time limit, and keeps an Xvfb server for tests that need a display. wineCommand only composes
 * the arguments; runCommand forks, executes them and polls both output pipes until the child has
 * been reaped. VirtualDisplay instead leaves its child running and reaps it in the destructor.
 */
#include "wine_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace varnel::testing {
namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as unset, so wineSetup() never returns an empty field.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        throw std::runtime_error(
            std::string(name) +
            " is unset: run this test through ctest (varnel_discover_wine_tests)");
    }
    return value;
}

int statusOf(int waitStatus) {
    // A program ended by SIGKILL (9) gives 128 + 9 = 137, as in a shell.
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

}  // namespace

WineSetup wineSetup() {
    return WineSetup{environmentValue("VARNEL_WINE"), environmentValue("VARNEL_WINDOWS_BIN"),
                     environmentValue("VARNEL_WINDOWS_ARCH")};
}

std::string windowsPath(const fs::path& hostPath) {
    // Normalising comes before the separators are swapped: "/tmp/a/../x" becomes "/tmp/x", then
    // "Z:\tmp\x".
    std::string text = "Z:" + fs::absolute(hostPath).lexically_normal().string();
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    return text;
}

std::vector<std::string> wineCommand(const fs::path& program,
                                     const std::vector<std::string>& arguments) {
    const WineSetup setup = wineSetup();
    // A bare file name is looked up in the setup's bin folder; anything with a folder part is used
    // as given.
    const fs::path file = program.has_parent_path() ? program : setup.bin / program;
    std::vector<std::string> command{setup.loader, file.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

CommandResult runCommand(const std::vector<std::string>& command, const fs::path& workingFolder,
                         const std::vector<std::string>& extraEnvironment,
                         std::chrono::seconds timeLimit) {
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the executed program; the copies that dup2
    // puts on its standard streams stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::setenv("WINEDEBUG", "-all", 1);
        ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        // putenv stores the pointer, not a copy, which suffices because the strings live until
        // execv replaces the process.
        for (const std::string& entry : extraEnvironment)
            ::putenv(const_cast<char*>(entry.c_str()));
        // A failed chdir or execv ends the child with status 127, which the caller sees as an
        // ordinary exit status.
        if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) ::_exit(127);
        std::vector<char*> argv;
        for (const std::string& argument : command)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);

    CommandResult result;
    std::array<int, 2> fds{out[0], err[0]};
    std::array<std::string*, 2> texts{&result.out, &result.err};
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    int waitStatus = 0;
    bool ended = false, killed = false;
    // Reads until the program has ended and both pipes are drained. A process the program left
    // behind (a wineserver started on demand) may hold the pipes open: once the program has
    // ended, what the pipes hold at that moment is all that is read.
    for (;;) {
        // A pipe that is already closed has descriptor -1, which poll skips. With both closed,
        // poll is just a 100 ms pause between checks on the child.
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        ::poll(polled, 2, ended ? 0 : 100);  // blocks while nothing comes
        bool gotAny = false;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too: at end of file it can come without POLLIN, and the read
            // returning 0 is what closes the descriptor.
            if (fds[i] < 0 || !(polled[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i], buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
                gotAny = true;
            } else if (got == 0) {
                ::close(fds[i]);
                fds[i] = -1;
            }
        }
        // Output written just before the exit is still collected, since the loop goes on until a
        // pass after the end reads nothing.
        if (ended && !gotAny) break;
        if (!ended && ::waitpid(pid, &waitStatus, WNOHANG) == pid) {
            ended = true;
        } else if (!ended && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &waitStatus, 0);
            // The child is already reaped here, so ended stops any further waitpid; killed makes
            // the status -1 rather than 137.
            ended = killed = true;
        }
    }
    for (const int fd : fds) {
        if (fd >= 0) ::close(fd);
    }
    result.status = killed ? -1 : statusOf(waitStatus);
    return result;
}

VirtualDisplay::VirtualDisplay(int width, int height) {
    int displayPipe[2];
    if (::pipe2(displayPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // -displayfd: Xvfb picks a free display and writes its number to descriptor 3.
        const int nothing = ::open("/dev/null", O_RDWR);
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(nothing, STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
        ::dup2(displayPipe[1], 3);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                 screen.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(displayPipe[1]);
    // The parent's write end is closed by now, so if Xvfb exits without writing, read returns 0
    // and number stays empty.
    std::string number;
    char c;
    // Blocks until Xvfb is ready: it writes the number followed by a line break.
    while (::read(displayPipe[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(displayPipe[0]);
    if (number.empty()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        // The destructor does not run when a constructor throws, so the child has to be killed and
        // reaped before this.
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace varnel::testing
