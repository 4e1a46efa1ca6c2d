// One conversion run over a tree, timed, with the process's peak memory.
//   varnel_bench_convert_run <root> <configuration.ini>
// Prints: items=<total> seconds=<s> added=<n> skipped=<n> failed=<n> peak_kib=<n>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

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
    std::printf("items=%lld seconds=%.3f added=%lld skipped=%lld failed=%lld peak_kib=%ld\n",
                static_cast<long long>(summary.total), elapsed.count(),
                static_cast<long long>(summary.added), static_cast<long long>(summary.skipped),
                static_cast<long long>(summary.failed), usage.ru_maxrss);
    if (summary.failed > 0) std::fprintf(stderr, "first error: %s\n", summary.firstError.c_str());
    return summary.failed > 0 ? 1 : 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
