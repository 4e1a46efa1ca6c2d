// One task at a time on a thread of its own, so that the caller goes on meanwhile.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace varnel::convert {

/// Runs the tasks it is given one at a time on its own thread. What a task throws stays on that
/// thread until wait() rethrows it on the caller's.
class TaskAhead {
public:
    TaskAhead();
    TaskAhead(const TaskAhead&) = delete;
    TaskAhead& operator=(const TaskAhead&) = delete;
    /// Waits for a task under way, then ends the thread.
    ~TaskAhead();

    /// Starts `task`; the one before must have been waited for.
    void start(std::function<void()> task);

    /// Waits for the task started last (at once when none is under way); rethrows what it threw.
    void wait();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool pending_ = false;  // started and not ended
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last, so that it starts after everything it uses
};

}  // namespace varnel::convert
