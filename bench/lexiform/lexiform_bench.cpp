// Lexiform speed against its lower limits and against SimpleIni, on generated INI texts with
// thousands of sections and the key sought in the last one. After the runs a summary prints the
// ratios the library is held to.
#include <benchmark/benchmark.h>

// UTF-8 text needs no conversion in SimpleIni's char interface (and Debian ships no ConvertUTF.h).
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <algorithm>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <map>
#include <string>
#include <vector>

#include "ini_text.hpp"
#include "lexiform.hpp"

namespace {

constexpr std::size_t kMegabyte = 1 << 20;
constexpr int kKeysPerSection = 8;

// An INI text of about `size` characters: sections "[section<n>]" with keys key0..key7.
std::string generateIni(std::size_t size) {
    std::string text;
    text.reserve(size + 256);
    for (int section = 0; text.size() < size; ++section) {
        text += "[section" + std::to_string(section) + "]\r\n";
        for (int key = 0; key < kKeysPerSection; ++key) {
            text += "key" + std::to_string(key) + "=value " + std::to_string(section * 31 + key) +
                    " of a typical setting\r\n";
        }
        text += "\r\n";
    }
    return text;
}

struct Corpus {
    std::string utf8;
    std::u16string utf16;
    std::string lastSection;
    std::u16string lastHeader;
};

const Corpus& corpus(std::size_t megabytes) {
    static std::map<std::size_t, Corpus> cache;
    auto [entry, added] = cache.try_emplace(megabytes);
    if (added) {
        Corpus& c = entry->second;
        c.utf8 = generateIni(megabytes * kMegabyte);
        c.utf16.assign(c.utf8.begin(), c.utf8.end());
        const auto header = c.utf8.rfind('[');
        c.lastSection = c.utf8.substr(header + 1, c.utf8.find(']', header) - header - 1);
        c.lastHeader = u"[" + std::u16string(c.lastSection.begin(), c.lastSection.end()) + u"]";
    }
    return entry->second;
}

std::u16string u16(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

// One search pass for the last section's header, with the fastest search at hand (the library's
// own): no reader can do less.
void searchPass(const Corpus& c) {
    benchmark::DoNotOptimize(lexiform::detail::search(c.utf16, c.lastHeader));
}

void readLimit(benchmark::State& state) {
    const auto& c = corpus(state.range(0));
    for (auto _ : state) searchPass(c);
}

void readLexiform(benchmark::State& state) {
    const auto& c = corpus(state.range(0));
    const auto section = u16(c.lastSection);
    for (auto _ : state) {
        auto value = lexiform::readString(c.utf16, u"key5", section);
        if (value.empty()) state.SkipWithError("key not found");
        benchmark::DoNotOptimize(value);
    }
}

void readSimpleIni(benchmark::State& state) {
    const auto& c = corpus(state.range(0));
    for (auto _ : state) {
        CSimpleIniCaseA ini;
        ini.LoadData(c.utf8.data(), c.utf8.size());
        const char* value = ini.GetValue(c.lastSection.c_str(), "key5");
        if (value == nullptr) state.SkipWithError("key not found");
        benchmark::DoNotOptimize(value);
    }
}

// A write has to produce two texts (returned and written back) besides finding its place.
void writeLimit(benchmark::State& state) {
    const auto& c = corpus(state.range(0));
    for (auto _ : state) {
        searchPass(c);
        std::u16string returned(c.utf16), written(c.utf16);
        benchmark::DoNotOptimize(returned.data());
        benchmark::DoNotOptimize(written.data());
    }
}

struct Write {
    const char* name;
    const char* key;
    const char* value;  // empty: remove the key
};

constexpr Write kWrites[] = {
    {"set", "key5", "new value"}, {"add", "added", "new value"}, {"remove", "key5", ""}};

void writeLexiform(benchmark::State& state, Write write) {
    const auto& c = corpus(state.range(0));
    const auto section = u16(c.lastSection), key = u16(write.key), value = u16(write.value);
    for (auto _ : state) {
        auto result = lexiform::modString(c.utf16, value, key, section);
        if (!result.written) state.SkipWithError("text not written");
        benchmark::DoNotOptimize(result);
    }
}

void writeSimpleIni(benchmark::State& state, Write write) {
    const auto& c = corpus(state.range(0));
    for (auto _ : state) {
        CSimpleIniCaseA ini;
        ini.LoadData(c.utf8.data(), c.utf8.size());
        if (*write.value == '\0') {
            ini.Delete(c.lastSection.c_str(), write.key);
        } else {
            ini.SetValue(c.lastSection.c_str(), write.key, write.value);
        }
        std::string saved;
        ini.Save(saved);
        benchmark::DoNotOptimize(saved);
    }
}

// Collects the best processor time of every benchmark (steadier than wall time on a shared machine)
// so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Shows and keeps only the best of the repetitions (and any run that failed).
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const auto& run : runs) {
            if (run.error_occurred) {
                shown.push_back(run);
            } else if (run.aggregate_name == "min") {
                times_[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedCPUTime();
                shown.push_back(run);
            }
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    void printRatios() const {
        std::printf(
            "\nRatios (goals: read <= 1.5 x limit, write <= 2 x limit, SimpleIni >= 10 x "
            "slower)\n");
        std::printf("%-10s %6s %16s %20s\n", "operation", "size", "lexiform/limit",
                    "SimpleIni/lexiform");
        for (const char* size : {"1", "16"}) {
            printRow("read", size, "read");
            for (const auto& write : kWrites) printRow(write.name, size, "write");
        }
    }

private:
    double time(const std::string& name) const {
        const auto found = times_.find(name);
        return found == times_.end() ? 0.0 : found->second;
    }

    void printRow(const std::string& operation, const std::string& size,
                  const std::string& limit) const {
        const double lexiform = time(operation + "/lexiform/" + size);
        const double lower = time(limit + "/limit/" + size);
        const double simpleIni = time(operation + "/SimpleIni/" + size);
        if (lexiform <= 0 || lower <= 0 || simpleIni <= 0) return;
        std::printf("%-10s %4sMB %16.2f %20.1f\n", operation.c_str(), size.c_str(),
                    lexiform / lower, simpleIni / lexiform);
    }

    std::map<std::string, double> times_;
};

void registerAll() {
    // The best of five short repetitions: the machine may be busy with other work now and then.
    const auto sizes = [](benchmark::internal::Benchmark* b) {
        b->Arg(1)
            ->Arg(16)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2)
            ->Repetitions(5)
            ->ReportAggregatesOnly();
        b->ComputeStatistics("min", [](const std::vector<double>& times) {
            return *std::min_element(times.begin(), times.end());
        });
    };
    sizes(benchmark::RegisterBenchmark("read/limit", readLimit));
    sizes(benchmark::RegisterBenchmark("read/lexiform", readLexiform));
    sizes(benchmark::RegisterBenchmark("read/SimpleIni", readSimpleIni));
    sizes(benchmark::RegisterBenchmark("write/limit", writeLimit));
    for (const auto& write : kWrites) {
        sizes(benchmark::RegisterBenchmark((std::string(write.name) + "/lexiform").c_str(),
                                           writeLexiform, write));
        sizes(benchmark::RegisterBenchmark((std::string(write.name) + "/SimpleIni").c_str(),
                                           writeSimpleIni, write));
    }
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Keep freed memory in the heap, as a long-running caller's allocator does, so that every
    // contender is timed on its own work rather than on the kernel mapping and zeroing fresh pages
    // for each multi-megabyte text (glibc would otherwise map and unmap every such text).
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
