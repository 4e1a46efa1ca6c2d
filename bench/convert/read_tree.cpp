// Reads every item folder of a tree with the converter's own read-ahead, timed: the reading part
// of a conversion alone.
//   varnel_bench_read_tree <root>
// Prints: items=<n> seconds=<s> bytes=<values' bytes> cpu=<s> (processor time, user and system,
// over all threads)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "items/item_read_ahead.hpp"
#include "processor_time.hpp"

int main(int argc, char** argv) try {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <root>\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    varnel::convert::ItemReadAhead reader(argv[1], varnel::convert::itemReadThreads(),
                                          varnel::convert::kItemReadWindow);
    std::size_t bytes = 0, requested = 0;
    for (std::size_t taken = 0; taken < names.size(); ++taken) {
        for (; requested < names.size() && requested < taken + varnel::convert::kItemReadWindow;
             ++requested)
            reader.request(names[requested]);
        for (const std::string& value : reader.take().values) bytes += value.size();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("items=%zu seconds=%.3f bytes=%zu cpu=%.3f\n", names.size(), elapsed.count(), bytes,
                varnel::bench::processorSeconds(usage));
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
