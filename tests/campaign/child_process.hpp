// A program run as a child process of the campaign, its output kept in files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnel::campaign {

/// Starts `program` with `arguments` in folder `folder`, the further environment `environment`
/// (NAME=value) added to the campaign's own, standard output and error written to `output` and
/// `errors`. The destructor kills the child with SIGKILL and reaps it when it still runs, so no
/// child outlives its owner.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& folder, const std::vector<std::string>& environment,
                 const std::filesystem::path& output, const std::filesystem::path& errors);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const noexcept { return pid_; }
    /// Sends `signal` unless the child has been reaped already.
    void signal(int signal) const;
    /// Blocks until the child ends or `limit` passes; the wait status once it has ended.
    std::optional<int> waitFor(std::chrono::milliseconds limit);
    bool ended() const noexcept { return status_.has_value(); }

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
};

/// Text of a wait status: "exit 3", "signal 9".
std::string describeStatus(int waitStatus);

/// The last `count` lines of file `file` (fewer when it has fewer), each ending in "\n".
std::string lastLines(const std::filesystem::path& file, int count);

}  // namespace varnel::campaign
