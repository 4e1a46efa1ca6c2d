// One comparison of a tree with the table (--diff), or one update (--update), timed.
//   varnel_bench_sync_run <root> <configuration.ini> diff|update
// Prints: items=<n> seconds=<s> new=<n> changed=<n> added=<n> updated=<n> unchanged=<n> failed=<n>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "sync/tree_sync.hpp"

namespace {

// runSync takes its sink by reference, so one has to be supplied even though nobody watches;
// dropping the values keeps the cost of drawing progress out of the measured time.
class IgnoredProgress : public varnel::convert::ProgressSink {
public:
    double maximum() const override { return 100.0; }
    void setValue(float) override {}
};

}  // namespace

int main(int argc, char** argv) try {
    // The count is tested first, so argv[3] is read only when it exists. Accepting just the two
    // words here lets the later comparison treat whatever is not "update" as a diff.
    if (argc != 4 ||
        (std::string_view(argv[3]) != "diff" && std::string_view(argv[3]) != "update")) {
        std::fprintf(stderr, "usage: %s <root> <configuration.ini> diff|update\n", argv[0]);
        return 2;
    }
    IgnoredProgress progress;
    varnel::convert::SyncOptions options;
    options.update = std::string_view(argv[3]) == "update";
    const auto start = std::chrono::steady_clock::now();
    const varnel::convert::SyncSummary summary =
        varnel::convert::runSync(argv[1], argv[2], progress, options);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf(
        "items=%lld seconds=%.3f new=%zu changed=%zu added=%lld updated=%lld "
        "unchanged=%lld failed=%lld\n",
        static_cast<long long>(summary.total), elapsed.count(), summary.newItems.size(),
        summary.changedItems.size(), static_cast<long long>(summary.added),
        static_cast<long long>(summary.updated), static_cast<long long>(summary.unchanged),
        static_cast<long long>(summary.failed));
    // The counts are printed even after failures, and errors go to stderr so that stdout holds
    // just the one result line. Exit status 1 means failed items or an exception, 2 a wrong call.
    if (summary.failed > 0) std::fprintf(stderr, "first error: %s\n", summary.firstError.c_str());
    return summary.failed > 0 ? 1 : 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
