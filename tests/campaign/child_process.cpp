/*
 * Forks a child, points its standard streams at files and replaces it with the program, then
 * follows it through a pidfd so that a wait can have a time limit. The constructor prepares the
 * strings and pointer arrays, and the child side only redirects, changes folder and executes.
 * waitFor polls the pidfd, reaps the child and stores its wait status. Signals and the destructor
 * check that stored status first, because a reaped pid may already belong to another process.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <system_error>

extern char** environ;

namespace varnel::campaign {
namespace {

[[noreturn]] void becomeProgram(char* const* argv, char* const* envp, const char* folder,
                                const char* output, const char* errors) {
    // Only async-signal-safe calls from here on: the campaign has threads (the proxy), and one
    // of them may have held the allocator's lock at the fork.
    const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errors, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The copies dup2 makes lack close-on-exec, so they survive execve while the three originals
    // close. The files are opened before chdir, so relative output paths start at the campaign's
    // folder, but a relative program path is looked up from `folder`. The parent sees a failure
    // here as exit 127.
    if (out < 0 || err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(folder) != 0) {
        ::_exit(127);
    }
    // A group of its own: Ctrl+C on the campaign's terminal is for the campaign, which ends
    // after the round, not for the command, which gets only the signals the campaign sends.
    ::setpgid(0, 0);
    // The campaign blocks no signal the child should see.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& folder,
                           const std::vector<std::string>& environment,
                           const std::filesystem::path& output,
                           const std::filesystem::path& errors) {
    // Everything the child needs is made before fork(): the child must not allocate.
    std::string programText = program.string();
    std::vector<std::string> argumentCopies = arguments;
    std::vector<char*> argv = {programText.data()};
    for (std::string& argument : argumentCopies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentCopies = environment;
    std::vector<char*> envp;
    // The added entries go before the inherited ones, so a lookup that stops at the first match
    // finds the added value when a name occurs twice.
    for (std::string& entry : environmentCopies) envp.push_back(entry.data());
    for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
    envp.push_back(nullptr);
    const std::string folderText = folder.string();
    const std::string outputText = output.string();
    const std::string errorsText = errors.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
        becomeProgram(argv.data(), envp.data(), folderText.c_str(), outputText.c_str(),
                      errorsText.c_str());
    }
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    // A throwing constructor runs no destructor, so the child is killed and reaped here; errno is
    // saved first because those calls may overwrite it.
    if (pidfd_ < 0) {
        const int error = errno;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::system_error(error, std::generic_category(), "pidfd_open");
    }
}

ChildProcess::~ChildProcess() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(pidfd_);
}

void ChildProcess::signal(int signal) const {
    if (!status_) ::kill(pid_, signal);
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds limit) {
    if (status_) return status_;
    pollfd watched = {pidfd_, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The deadline is fixed, so an interrupted poll waits only for the rest: 100 ms cut off
        // after 40 leaves 60. Clamping at 0 matters because a negative timeout would make poll
        // wait without limit.
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long>(0, left.count())));
        if (ready > 0) break;
        if (ready == 0) return std::nullopt;
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    status_ = status;
    return status_;
}

std::string describeStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return "exit " + std::to_string(WEXITSTATUS(waitStatus));
    if (WIFSIGNALED(waitStatus)) return "signal " + std::to_string(WTERMSIG(waitStatus));
    return "status " + std::to_string(waitStatus);
}

std::string lastLines(const std::filesystem::path& file, int count) {
    std::ifstream in(file, std::ios::binary);
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(std::move(line));
        // Dropping the oldest line at once keeps few lines in memory: with a count of 2, lines a,
        // b, c leave b and c. A file that cannot be opened gives an empty text.
        if (static_cast<int>(lines.size()) > count) lines.pop_front();
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace varnel::campaign
