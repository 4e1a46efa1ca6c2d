// One conversion run over a tree, timed, with the process's peak memory.
//   varnel_bench_convert_run <root> <configuration.ini>
// Prints, on one line: items=<total> seconds=<s> added=<n> skipped=<n> failed=<n> peak_kib=<n>
// cpu=<s> (the process's processor time, user and system, over all its threads),
// then where the run's time went (seconds): wall, starting, wait_lookups, wait_rows, inserting,
// committing, other (parts of wall), reading, looking_up (summed on other threads); and counts:
// batches, items_read, lookups, inserts, commits, round_trips (every call to the server) and of
// them prepared, executed, ended (commits and rollbacks), autocommit (switches).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "processor_time.hpp"
#include "run/conversion_run.hpp"

namespace {

class IgnoredProgress : public varnel::convert::ProgressSink {
public:
    double maximum() const override { return 100.0; }
    void setValue(float) override {}
};

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <root> <configuration.ini>\n", argv[0]);
        return 2;
    }
    IgnoredProgress progress;
    const auto start = std::chrono::steady_clock::now();
    const varnel::convert::RunSummary summary =
        varnel::convert::runConversion(argv[1], argv[2], progress);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("items=%lld seconds=%.3f added=%lld skipped=%lld failed=%lld peak_kib=%ld cpu=%.3f",
                static_cast<long long>(summary.total), elapsed.count(),
                static_cast<long long>(summary.added), static_cast<long long>(summary.skipped),
                static_cast<long long>(summary.failed), usage.ru_maxrss,
                varnel::bench::processorSeconds(usage));
    const varnel::convert::RunTimings& timings = summary.timings;
    const auto seconds = [](varnel::convert::RunTimings::Duration duration) {
        return std::chrono::duration<double>(duration).count();
    };
    std::printf(
        " wall=%.4f starting=%.4f wait_lookups=%.4f wait_rows=%.4f inserting=%.4f "
        "committing=%.4f other=%.4f reading=%.4f looking_up=%.4f",
        seconds(timings.wall), seconds(timings.starting), seconds(timings.waitingForLookups),
        seconds(timings.waitingForRows), seconds(timings.inserting), seconds(timings.committing),
        seconds(timings.other()), seconds(timings.reading), seconds(timings.lookingUp));
    const varnel::settings::ServerCalls& calls = timings.serverCalls;
    std::printf(
        " batches=%lld items_read=%lld lookups=%lld inserts=%lld commits=%lld round_trips=%lld "
        "prepared=%lld executed=%lld ended=%lld autocommit=%lld\n",
        static_cast<long long>(timings.batches), static_cast<long long>(timings.itemsRead),
        static_cast<long long>(timings.lookups), static_cast<long long>(timings.insertStatements),
        static_cast<long long>(timings.commits), static_cast<long long>(calls.total()),
        static_cast<long long>(calls.prepared), static_cast<long long>(calls.executed),
        static_cast<long long>(calls.transactionsEnded),
        static_cast<long long>(calls.autoCommitSwitches));
    if (summary.failed > 0) std::fprintf(stderr, "first error: %s\n", summary.firstError.c_str());
    return summary.failed > 0 ? 1 : 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
