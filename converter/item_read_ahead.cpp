/*
 * Runs worker threads that read item folders in parallel, while take() hands the rows out in
 * request order. request() appends a slot, a worker claims the first unclaimed one and reads it
 * without the lock, and take() waits until the front slot holds a row or a failure. All of them
 * share one mutex and one condition variable, so every change wakes all waiters, because a single
 * wake-up could reach a thread that cannot go on.
 */
#include "item_read_ahead.hpp"

#include <utility>

namespace varnel::convert {

ItemReadAhead::ItemReadAhead(const std::string& rootText, unsigned threads, std::size_t window)
    : root_(rootText), window_(window) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ItemReadAhead::~ItemReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ItemReadAhead::request(const std::string& name) {
    {
        const std::lock_guard lock(mutex_);
        slots_.push_back(Slot{&name, std::nullopt, nullptr});
    }
    changed_.notify_all();
}

FurniRow ItemReadAhead::take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
        return !slots_.empty() && (slots_.front().row.has_value() || slots_.front().failure);
    });
    Slot slot = std::move(slots_.front());
    slots_.pop_front();
    --claimed_;
    ++taken_;
    lock.unlock();
    changed_.notify_all();  // the window moved on
    if (slot.failure) std::rethrow_exception(slot.failure);
    return std::move(*slot.row);
}

void ItemReadAhead::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(
            lock, [this] { return stopping_ || (claimed_ < slots_.size() && claimed_ < window_); });
        if (stopping_) return;
        // Slots leave from the front only, once read: a claimed slot moves forward by the
        // number of slots taken while it is being read.
        const std::size_t index = claimed_++;
        // The pointer is copied under the lock, since request() and take() may change the deque
        // once it is released.
        const std::string* name = slots_[index].name;
        const std::size_t takenBefore = taken_;
        lock.unlock();
        std::optional<FurniRow> row;
        std::exception_ptr failure;
        try {
            row = readFurniItem(root_, *name);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // Claimed at index 3 with two slots taken meanwhile, the item is now at index 1.
        Slot& slot = slots_[index - (taken_ - takenBefore)];
        slot.row = std::move(row);
        slot.failure = failure;
        changed_.notify_all();
    }
}

}  // namespace varnel::convert
