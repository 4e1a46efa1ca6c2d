/*
 * Requests queue as slots in one deque; worker threads claim them front to back, read each folder
 * with the mutex released, and store the row or the exception in its slot. take() removes the
 * front slot only once it is filled, so rows come out in request order however the reads finish.
 * One mutex guards the queue, the counters and the times. Destruction lets reads in progress
 * finish and drops the rest.
 */
#include "item_read_ahead.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "usable_processors.hpp"

namespace varnel::convert {
namespace {

// Counts the text of the values only, not the row's fixed size or spare capacity.
std::size_t bytesOf(const FurniRow& row) {
    std::size_t bytes = 0;
    for (const std::string& value : row.values) bytes += value.size();
    return bytes;
}

}  // namespace

unsigned itemReadThreads() {
    // One usable processor still gives 2 threads, and 16 give 4.
    return std::clamp(usableProcessors(), 2u, 4u);
}

ItemReadAhead::ItemReadAhead(const std::string& rootText, unsigned threads, std::size_t window,
                             std::size_t bytes)
    : root_(rootText), window_(window), bytes_(bytes) {
    // Reserved first, so that growing the vector cannot throw while threads run: destroying a
    // joinable std::thread ends the program.
    threads_.reserve(threads);
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads read more slowly, and none at all leaves the reading to take().
    }
}

ItemReadAhead::~ItemReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, or a worker about to sleep could miss both the flag and the
        // wake-up.
        stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ItemReadAhead::request(const std::string& name) {
    {
        const std::lock_guard lock(mutex_);
        slots_.push_back(Slot{&name, std::nullopt, nullptr});
    }
    workReady_.notify_one();
}

void ItemReadAhead::request(std::span<const ItemFolder> folders) {
    {
        const std::lock_guard lock(mutex_);
        for (const ItemFolder& folder : folders)
            slots_.push_back(Slot{&folder.onDisk, std::nullopt, nullptr});
    }
    workReady_.notify_all();
}

// Needs a request outstanding. A failed item is used up too: the next call goes on to the one
// after it.
FurniRow ItemReadAhead::take() {
    std::unique_lock lock(mutex_);
    if (threads_.empty()) {
        const Slot slot = slots_.front();
        slots_.pop_front();
        ++taken_;
        lock.unlock();
        std::optional<FurniRow> row;
        std::exception_ptr failure;
        const Clock::duration spent = readCaught(*slot.name, row, failure);
        lock.lock();
        ++times_.items;
        times_.reading += spent;
        times_.waiting += spent;  // the caller read it itself
        lock.unlock();
        if (failure) std::rethrow_exception(failure);
        return std::move(*row);
    }
    const auto ready = [this] {
        return !slots_.empty() && (slots_.front().row.has_value() || slots_.front().failure);
    };
    // The clock is read only when the row is not there yet.
    if (!ready()) {
        const Clock::time_point start = Clock::now();
        frontRead_.wait(lock, ready);
        times_.waiting += Clock::now() - start;
    }
    // Compared before and after the removal, so that threads are woken only if this call made the
    // room. With a window of 2, three slots and two claimed, removal leaves one claimed of two,
    // and reading can go on.
    const bool blocked = !mayClaim();
    Slot slot = std::move(slots_.front());
    slots_.pop_front();
    --claimed_;
    ++taken_;
    bytesAhead_ -= slot.bytes;
    const bool unblocked = blocked && mayClaim();
    lock.unlock();
    if (unblocked) workReady_.notify_all();  // the window moved on
    if (slot.failure) std::rethrow_exception(slot.failure);
    return std::move(*slot.row);
}

ItemReadAhead::Times ItemReadAhead::times() {
    const std::lock_guard lock(mutex_);
    return times_;
}

ItemReadAhead::Clock::duration ItemReadAhead::readCaught(const std::string& name,
                                                         std::optional<FurniRow>& row,
                                                         std::exception_ptr& failure) const {
    const Clock::time_point start = Clock::now();
    try {
        row = readFurniItem(root_, name);
    } catch (...) {
        failure = std::current_exception();
    }
    return Clock::now() - start;
}

bool ItemReadAhead::mayClaim() const {
    // Rows still being read have no size yet, so the total can pass `bytes_` by what they bring.
    return claimed_ < slots_.size() && claimed_ < window_ &&
           (claimed_ == 0 || bytesAhead_ < bytes_);
}

void ItemReadAhead::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        workReady_.wait(lock, [this] { return stopping_ || mayClaim(); });
        if (stopping_) return;
        // Slots leave from the front only, once read: a claimed slot moves forward by the
        // number of slots taken while it is being read.
        const std::size_t index = claimed_++;
        const std::string* name = slots_[index].name;
        const std::size_t takenBefore = taken_;
        lock.unlock();
        std::optional<FurniRow> row;
        std::exception_ptr failure;
        const Clock::duration spent = readCaught(*name, row, failure);
        lock.lock();
        ++times_.items;
        times_.reading += spent;
        // Claimed at index 5 with 10 rows taken, the slot is at 3 once 12 are. This cannot go
        // below 0, as an unread slot is never taken.
        const std::size_t now = index - (taken_ - takenBefore);
        Slot& slot = slots_[now];
        slot.bytes = row ? bytesOf(*row) : 0;
        bytesAhead_ += slot.bytes;
        slot.row = std::move(row);
        slot.failure = failure;
        if (now == 0) frontRead_.notify_one();
    }
}

}  // namespace varnel::convert
