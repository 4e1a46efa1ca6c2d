/*
 * Hands one task at a time to a worker thread through a single slot guarded by mutex_: start()
 * fills it, work() empties it and runs the task unlocked, and wait() sleeps until pending_ falls.
 */
#include "task_ahead.hpp"

#include <utility>

namespace varnel::convert {

TaskAhead::TaskAhead() : thread_([this] { work(); }) {}

TaskAhead::~TaskAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TaskAhead::start(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        task_ = std::move(task);
        failure_ = nullptr;
        pending_ = true;
    }
    changed_.notify_all();
}

void TaskAhead::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    // The exchange clears failure_, so a second wait() does not throw the same exception again.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void TaskAhead::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        // Stopping counts only with nothing pending, so a task started before destruction still
        // runs.
        if (!pending_) return;
        const std::function<void()> task = std::move(task_);
        lock.unlock();
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        failure_ = failure;
        pending_ = false;
        changed_.notify_all();
    }
}

}  // namespace varnel::convert
