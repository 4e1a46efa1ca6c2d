// The item read-ahead: rows and failures in request order, its window, its end. No database.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "item_tree.hpp"
#include "items/furni_item.hpp"
#include "items/item_read_ahead.hpp"
#include "items/usable_processors.hpp"

namespace varnel::convert {
namespace {

using testing::TempFolder;
using testing::typicalItem;
using testing::writeItem;

// Item folders "10" to "(10 + count - 1)"; the names live as long as the tree.
struct Tree {
    explicit Tree(int count) {
        for (int i = 0; i < count; ++i) {
            names.push_back(std::to_string(10 + i));
            writeItem(root.path(), names.back(), typicalItem(names.back()));
        }
    }
    TempFolder root;
    std::vector<std::string> names;
};

TEST(ItemReadAhead, RowsAndFailuresComeInRequestOrderWithAnyNumberOfThreads) {
    Tree tree(40);
    std::filesystem::resize_file(tree.root.path() / "17" / "name.txt", kLargestItemFile + 1);
    std::filesystem::resize_file(tree.root.path() / "41" / "name.txt", kLargestItemFile + 1);
    // The first half requested one by one, the rest at once.
    const std::size_t half = tree.names.size() / 2;
    std::vector<ItemFolder> rest;
    for (std::size_t i = half; i < tree.names.size(); ++i)
        rest.push_back(ItemFolder{tree.names[i], tree.names[i]});
    for (const unsigned threads : {0u, 1u, 4u}) {
        SCOPED_TRACE(threads);
        ItemReadAhead reader(tree.root.text(), threads, 8);
        for (std::size_t i = 0; i < half; ++i) reader.request(tree.names[i]);
        reader.request(rest);
        for (const std::string& name : tree.names) {
            if (name == "17" || name == "41") {
                EXPECT_THROW(reader.take(), ItemReadError);
            } else {
                EXPECT_EQ(reader.take()[FurniRow::type], "chair_" + name);
            }
        }
        // Every item was read once, the one that failed too, by the threads or by take().
        const ItemReadAhead::Times times = reader.times();
        EXPECT_EQ(times.items, static_cast<std::int64_t>(tree.names.size()));
        EXPECT_GT(times.reading.count(), 0);
        if (threads == 0) {
            EXPECT_EQ(times.waiting, times.reading);
        }
    }
}

TEST(ItemReadAhead, EndsCleanlyWithRequestsNotTaken) {
    Tree tree(200);
    for (const std::size_t taken : {0u, 1u, 150u}) {
        ItemReadAhead reader(tree.root.text(), 4, 16);
        for (const std::string& name : tree.names) reader.request(name);
        for (std::size_t i = 0; i < taken; ++i) reader.take();
    }  // each destructor returns, with reads under way or waiting for room
}

// The folders of `names` that were opened so far (watched with inotify).
class OpenedFolders {
public:
    OpenedFolders(const Tree& tree) : watcher_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const std::string& name : tree.names) {
            const int watch =
                ::inotify_add_watch(watcher_, (tree.root.path() / name).c_str(), IN_OPEN);
            watched_[watch] = name;
        }
    }
    ~OpenedFolders() { ::close(watcher_); }
    std::size_t count() {
        alignas(inotify_event) char events[65536];
        for (ssize_t got; (got = ::read(watcher_, events, sizeof events)) > 0;) {
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                opened_.insert(watched_.at(event->wd));
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opened_.size();
    }

private:
    int watcher_;
    std::map<int, std::string> watched_;
    std::set<std::string> opened_;
};

TEST(ItemReadAhead, ReadsNoFurtherThanItsWindowInRowsOrBytes) {
    using namespace std::chrono_literals;
    Tree tree(30);
    struct Case {
        std::size_t window, bytes, mostOpened;
    };
    // Up to one item a thread may be under way when the window fills.
    for (const Case c : {Case{5, kItemReadBytes, 5}, Case{100, 1, 1 + 4}}) {
        SCOPED_TRACE(std::to_string(c.window) + " rows, " + std::to_string(c.bytes) + " bytes");
        OpenedFolders opened(tree);
        ItemReadAhead reader(tree.root.text(), 4, c.window, c.bytes);
        for (const std::string& name : tree.names) reader.request(name);
        reader.take();
        std::this_thread::sleep_for(300ms);  // time enough to read all 30 if nothing held back
        EXPECT_LE(opened.count(), c.mostOpened + 1);
        for (std::size_t i = 1; i < tree.names.size(); ++i) reader.take();
        EXPECT_EQ(opened.count(), tree.names.size());
    }
}

// A process held to fewer processors than the machine has (taskset, a container's cpuset) reads
// with as many threads as it may use, not as the machine has.
TEST(ItemReadAhead, ThreadsFollowTheProcessorsThisProcessMayUse) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    for (const int allowed : {1, 3, 6}) {
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        int count = 0;
        for (int cpu = first; cpu < CPU_SETSIZE && count < allowed; ++cpu) {
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &narrowed);
                ++count;
            }
        }
        if (count < allowed) break;  // a machine with fewer processors
        SCOPED_TRACE(allowed);
        ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
        EXPECT_EQ(usableProcessors(), static_cast<unsigned>(allowed));
        EXPECT_EQ(itemReadThreads(), static_cast<unsigned>(std::clamp(allowed, 2, 4)));
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

}  // namespace
}  // namespace varnel::convert
