// The fault campaign: the command varnel-convert run against real servers while faults are
// injected at random moments, and over hostile trees; every promise checked after each round.
//   varnel_fault_campaign --program PATH [--rounds N] [--seed S] [--cluster] [--items M]
//                         [--hostile K] [--first-round R] [--work DIR]
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "campaign_tree.hpp"
#include "fault_round.hpp"
#include "fault_target.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace varnel::campaign;

// Ctrl+C or SIGTERM ends the campaign after the current round, so that its servers are stopped
// and its folder removed.
std::atomic<bool> stopRequested = false;
// Does no more than set an atomic flag, because a signal handler may interrupt any code. The loops
// in main test the flag between rounds.
extern "C" void requestStop(int) {
    stopRequested = true;
}

struct Options {
    fs::path program;
    int rounds = 12;
    std::uint64_t seed = 1;
    bool cluster = false;
    int items = 3000;
    int hostile = 3;
    int firstRound = 1;
};

// Exits with 64, apart from the 1 and 2 that main returns. std::exit skips the destructors of
// local objects, which is harmless here because parse runs before the work folder or a server
// exists.
[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr,
                 "varnel_fault_campaign: %s\nusage: varnel_fault_campaign --program PATH "
                 "[--rounds N] [--seed S] [--cluster] [--items M] [--hostile K] "
                 "[--first-round R]\n",
                 problem);
    std::exit(64);
}

// Options may come in any order, and the last one wins when repeated. A number that std::stoi
// cannot read throws, which main turns into status 2 and not into the usage text.
Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--cluster") {
            options.cluster = true;
            continue;
        }
        // Tested before the index moves on, so argv is not read past its last argument.
        if (i + 1 == argc) usage(("no value after " + option).c_str());
        const std::string value = argv[++i];
        if (option == "--program")
            options.program = value;
        else if (option == "--rounds")
            options.rounds = std::stoi(value);
        else if (option == "--seed")
            options.seed = std::stoull(value);
        else if (option == "--items")
            options.items = std::stoi(value);
        else if (option == "--hostile")
            options.hostile = std::stoi(value);
        else if (option == "--first-round")
            options.firstRound = std::stoi(value);
        else
            usage(("unknown option " + option).c_str());
    }
    if (options.program.empty()) usage("--program is required");
    // Zero rounds or zero hostile trees are allowed and leave those loops empty. Rounds start at 1
    // because generator number 0 belongs to the campaign's tree.
    if (options.rounds < 0 || options.items < 1 || options.hostile < 0 || options.firstRound < 1)
        usage("a count out of range");
    return options;
}

// Each round draws from its own generator, so that one round is reproduced alone from the seed
// and its number.
std::mt19937_64 generator(std::uint64_t seed, std::uint64_t round) {
    // seed_seq works on 32-bit words, so the 64-bit seed goes in as two halves: seed 1 and round 7
    // give the words 1, 0, 7.
    std::seed_seq sequence = {static_cast<std::uint32_t>(seed),
                              static_cast<std::uint32_t>(seed >> 32),
                              static_cast<std::uint32_t>(round)};
    return std::mt19937_64(sequence);
}

// The processes whose command line names `folder`: the campaign's servers and commands.
std::string processesUsing(const std::string& folder) {
    // Entries of /proc whose names are all digits are processes. The arguments in cmdline are
    // separated by zero bytes, so the file is read whole into a string, where find() searches past
    // them. A process that ends during the scan reads as empty and does not match.
    std::string found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.find(folder) != std::string::npos) found += " " + name;
    }
    return found;
}

struct Tally {
    int rounds = 0;
    int survived = 0;
};

// Holds a copy of the outcome, log lines included, because the full report is printed after the
// servers have been stopped.
struct Failure {
    std::string kind;
    int round;
    RoundOutcome outcome;
};

void report(const std::string& kind, int round, const RoundOutcome& outcome,
            std::map<std::string, Tally>& table, std::vector<Failure>& failures) {
    // The first report of a kind creates its entry with both counts at zero.
    Tally& tally = table[kind];
    ++tally.rounds;
    if (outcome.failure.empty()) {
        ++tally.survived;
        std::printf("round %d, %s: survived (%s)\n", round, kind.c_str(), outcome.details.c_str());
    } else {
        failures.push_back({kind, round, outcome});
        std::printf("round %d, %s: FAILED: %s (%s)\n", round, kind.c_str(), outcome.failure.c_str(),
                    outcome.details.c_str());
    }
    // Output to a pipe or a file is buffered in blocks; flushing shows each round as it ends and
    // keeps its line if the campaign dies later.
    std::fflush(stdout);
}

}  // namespace

// Returns 0 when nothing failed, 1 when a failure was recorded and 2 on an exception. The handler
// belongs to the whole function, so the target and the work folder are already destroyed when it
// prints.
int main(int argc, char** argv) try {
    const Options options = parse(argc, argv);
    struct sigaction stopping = {};
    // Installed before any server starts, so an early Ctrl+C does not end the process with servers
    // running. The flags stay zero, so the handler remains in place for a second signal.
    stopping.sa_handler = requestStop;
    ::sigaction(SIGINT, &stopping, nullptr);
    ::sigaction(SIGTERM, &stopping, nullptr);
    // Declared outside the block below so that it outlives the servers: they stop at the end of
    // the block, then the leftover processes are looked for, and the folder goes last.
    const varnel::testing::TempFolder work;
    std::printf("fault campaign: seed %llu, %d rounds %s, %d items, %d hostile trees\n",
                static_cast<unsigned long long>(options.seed), options.rounds,
                options.cluster ? "on a three-node Galera cluster" : "on one server", options.items,
                options.cluster ? 0 : options.hostile);
    std::fflush(stdout);

    std::map<std::string, Tally> table;
    std::vector<Failure> failures;
    {
        // Declared before round, which keeps a reference to it and so must be destroyed first.
        const std::unique_ptr<FaultTarget> target = options.cluster
                                                        ? galeraCluster(work.path() / "galera")
                                                        : singleServer(work.path() / "server");
        FaultRound round(fs::absolute(options.program), *target, work.path() / "command");
        // Generator 0 is the tree's own, so the tree does not depend on which rounds are run. The
        // number of items shapes it too, which is why the reproduce line repeats --items.
        std::mt19937_64 treeRandom = generator(options.seed, 0);
        const ItemTree tree =
            writeCampaignTree(work.path() / "buy_furni", options.items, treeRandom);

        const RoundOutcome calibration = round.calibrate(tree);
        report("no fault", 0, calibration, table, failures);
        std::printf("a run without a fault takes %lld ms\n",
                    static_cast<long long>(round.calibrated().count()));
        // A failure without any fault would make the later rounds meaningless, and their fault
        // moments come from this run's length, so both loops are skipped.
        if (calibration.failure.empty()) {
            const std::vector<Fault> kinds = target->faults();
            const std::vector<Fault>& all = kinds;
            // The kind depends on the seed and the round number alone, so a round run by itself
            // gets the same fault. With seed 1 and the six kinds of a single server, round 1 takes
            // index (1 + 1) % 6 = 2, link cut, and round 2 takes index 3.
            for (int number = options.firstRound;
                 number < options.firstRound + options.rounds && !stopRequested; ++number) {
                std::mt19937_64 random =
                    generator(options.seed, static_cast<std::uint64_t>(number));
                // Every kind in turn, in an order the seed shifts; the moment and the details
                // are the round's own draw.
                const Fault fault =
                    all[(options.seed + static_cast<std::uint64_t>(number)) % all.size()];
                report(faultName(fault), number, round.run(tree, fault, random), table, failures);
            }
            for (int number = 1; !options.cluster && number <= options.hostile && !stopRequested;
                 ++number) {
                // Hostile trees use generators from 1000001 up, which keeps their draws apart from
                // those of fault rounds numbered below that.
                std::mt19937_64 random =
                    generator(options.seed, 1000000u + static_cast<std::uint64_t>(number));
                const fs::path root = work.path() / ("hostile-" + std::to_string(number));
                const ItemTree hostile = writeHostileTree(root, 40, random);
                report("hostile tree", number, round.runHostile(hostile), table, failures);
                // The tree goes with its unreadable files and links; root removes anything.
                fs::remove_all(root);
            }
        }
    }

    // The servers are stopped: nothing may still run from the campaign's folder.
    const std::string left = processesUsing(work.text());
    // Added to the failures directly and not through report(), so it gets no row in the table but
    // still makes the exit status 1.
    if (!left.empty()) {
        RoundOutcome outcome;
        outcome.failure = "processes left after the campaign:" + left;
        failures.push_back({"campaign's end", 0, outcome});
    }

    std::printf("\n%-22s %7s %9s\n", "fault kind", "rounds", "survived");
    for (const auto& [kind, tally] : table)
        std::printf("%-22s %7d %9d\n", kind.c_str(), tally.rounds, tally.survived);
    for (const Failure& failure : failures) {
        std::printf(
            "\nFAILED: %s, round %d; reproduce with --seed %llu --first-round %d "
            "--rounds 1 --items %d%s\n  %s\n  %s\ncommand's last lines:\n%sserver's last "
            "lines:\n%s",
            failure.kind.c_str(), failure.round, static_cast<unsigned long long>(options.seed),
            failure.round, options.items, options.cluster ? " --cluster" : "",
            failure.outcome.failure.c_str(), failure.outcome.details.c_str(),
            failure.outcome.commandLines.c_str(), failure.outcome.serverLines.c_str());
    }
    // The success text has no conversion, and printf ignores the extra argument then.
    std::printf(failures.empty() ? "\nevery round survived\n" : "\n%zu rounds FAILED\n",
                failures.size());
    return failures.empty() ? 0 : 1;
} catch (const std::exception& error) {
    std::fprintf(stderr, "varnel_fault_campaign: %s\n", error.what());
    return 2;
}
