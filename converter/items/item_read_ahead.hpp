// Reads requested item folders ahead of their use, on a few threads, in a bounded window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "furni_item.hpp"
#include "item_folders.hpp"

namespace varnel::convert {

/// The conversion run's reading: an item is ten small files, mostly waiting on the disk when the
/// tree is cold, and a few threads overlap those waits; a warm tree's reading is all system
/// calls, and more threads than cores take the cores from the writer and the server. One thread
/// a core this process may use, two to four. The window bounds the rows held ahead, in number and
/// in bytes.
unsigned itemReadThreads();
inline constexpr std::size_t kItemReadWindow = 1024;
inline constexpr std::size_t kItemReadBytes = 32 << 20;

/// Reads exactly the item folders it is asked for, in parallel, and hands out their rows in
/// the order they were requested. No further item is started while `window` rows or `bytes`
/// bytes are read ahead of take() (the earliest one always is). With no thread (`threads` 0, or
/// none could be started) take() reads the item itself.
class ItemReadAhead {
public:
    ItemReadAhead(const std::string& rootText, unsigned threads, std::size_t window,
                  std::size_t bytes = kItemReadBytes);
    ItemReadAhead(const ItemReadAhead&) = delete;
    ItemReadAhead& operator=(const ItemReadAhead&) = delete;
    ~ItemReadAhead();

    /// Queues item folder `name`, which must stay alive until its row has been taken.
    void request(const std::string& name);
    /// Queues the folders of `folders` in order, as request() does each by its name on disk, with
    /// one wake-up of the threads.
    void request(std::span<const ItemFolder> folders);

    /// The row of the earliest requested item not taken yet, once read; rethrows what its
    /// reading threw.
    FurniRow take();

    using Clock = std::chrono::steady_clock;
    /// Where the reading's time went so far.
    struct Times {
        Clock::duration reading{};  // items read, summed over the threads
        Clock::duration waiting{};  // take() waited for a row not yet read (or read it itself)
        std::int64_t items = 0;     // items read, failed ones too
    };
    Times times();

private:
    struct Slot {
        const std::string* name;
        std::optional<FurniRow> row;
        std::exception_ptr failure;
        std::size_t bytes = 0;
    };
    void work();
    // Whether a thread may start reading the next slot.
    bool mayClaim() const;
    // Reads item `name` into `row`, or what it threw into `failure`; gives the time it took.
    Clock::duration readCaught(const std::string& name, std::optional<FurniRow>& row,
                               std::exception_ptr& failure) const;

    const std::string root_;
    const std::size_t window_;
    const std::size_t bytes_;
    std::size_t bytesAhead_ = 0;  // the values of the rows read and not taken
    // Waking a thread is a system call: each side is woken only when it can go on, the reader
    // of the front row when that row is in, the readers when a slot or room in the window is.
    std::mutex mutex_;
    std::condition_variable frontRead_;  // take() waits for the earliest row
    std::condition_variable workReady_;  // the threads wait for a slot to read and room for it
    std::deque<Slot> slots_;             // requested and not taken, in request order
    std::size_t claimed_ = 0;            // slots_ before this index are being read or read
    std::size_t taken_ = 0;              // rows handed out so far
    Times times_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // last, so that they start after everything they use
};

}  // namespace varnel::convert
