/*
 * Drives the command against a database target and judges what each run reports and what the table
 * finally holds. calibrate measures a run without a fault, and run scales its random fault moment
 * by that length, so calibrate has to come first. After the fault the command is repeated over the
 * same database until a run ends cleanly, and the table is compared with the tree. The first
 * failure text that is set stops the later checks and is handed to outcome, which adds the ends of
 * the output files and the server's lines.
 */
#include "fault_round.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace varnel::campaign {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Longer than any run of the campaign's trees takes, freezes and black holes included: a run
// still going then hangs.
constexpr auto kHangLimit = 300s;
// The faulted run counts too, so at most five runs follow it.
constexpr int kMostRuns = 6;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Waits until `command` has set its handler of `signal` (or has ended, or 10 s went by): an
// operator's Ctrl+C reaches a program that runs, not one the loader is still mapping, which a
// signal ends by design before it could say anything.
void waitUntilCatching(ChildProcess& command, int signal) {
    const std::string status = "/proc/" + std::to_string(command.pid()) + "/status";
    for (int look = 0; look < 2000; ++look) {
        std::ifstream in(status);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.starts_with("SigCgt:")) continue;
            // The field is a hexadecimal mask in which bit n - 1 stands for signal n. For SIGINT,
            // number 2 on Linux, a mask of 4002 shifted right by one is 2001, whose lowest bit is
            // set.
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            if ((caught >> (signal - 1)) & 1) return;
        }
        // This is both the pause between looks, 2000 times 5 ms making the 10 s, and the check for
        // an early end, which also reaps the command.
        if (command.waitFor(5ms).has_value()) return;
    }
}

// Children of the campaign still there: every command must have ended and been reaped.
std::string childrenLeft() {
    std::string left;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return left;
    const std::string self = std::to_string(::getpid());
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat("/proc/" + name + "/stat");
        std::string line;
        // A process can vanish between the listing and this read; the line then stays empty and
        // the entry is skipped.
        std::getline(stat, line);
        // The program name in parentheses may itself hold spaces and parentheses, so the fields
        // are read from behind the last one: "42 (a) b) S 7" gives state S and parent 7.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state, parent;
        fields >> state >> parent;
        if (parent == self) left += " " + name + " " + line.substr(0, close + 1);
    }
    ::closedir(proc);
    return left;
}

}  // namespace

FaultRound::FaultRound(fs::path program, FaultTarget& target, fs::path folder)
    : program_(std::move(program)), target_(target), folder_(std::move(folder)) {
    fs::create_directories(folder_);
}

void FaultRound::writeSettings() {
    testing::writeConfigurationIni(folder_ / "configuration.ini", target_.commandServer(),
                                   FaultTarget::database());
}

RunRecord FaultRound::finish(ChildProcess& command, std::int64_t rowsBefore, std::string& failure) {
    RunRecord record;
    record.rowsBefore = rowsBefore;
    const std::optional<int> status = command.waitFor(kHangLimit);
    if (!status) {
        failure =
            "the command hangs: still running after " + std::to_string(kHangLimit.count()) + " s";
        // The killed command is waited for again so that it is reaped before the target is counted
        // and outcome looks for leftover children.
        command.signal(SIGKILL);
        record.waitStatus = command.waitFor(kHangLimit).value_or(0);
    } else {
        record.waitStatus = *status;
    }
    target_.mend();
    target_.awaitCommandSessionsGone();
    // The count comes after the wait for the command's sessions, so that a session still closing
    // does not change the table behind it.
    record.rowsAfter = target_.count();
    record.report = summaryOf(readFile(folder_ / "output"));
    return record;
}

RunRecord FaultRound::runOnce(const ItemTree& tree, std::string& failure) {
    const std::int64_t before = target_.count();
    ChildProcess command(program_,
                         {"--json", "--quiet", "-i", tree.root.string(), "-s",
                          (folder_ / "configuration.ini").string()},
                         folder_, {"ODBCSYSINI=" + target_.odbcFolder().string()},
                         folder_ / "output", folder_ / "errors");
    return finish(command, before, failure);
}

RoundOutcome FaultRound::outcome(std::string failure, std::string details) const {
    RoundOutcome result;
    result.failure = std::move(failure);
    result.details = std::move(details);
    const std::string left = childrenLeft();
    if (result.failure.empty() && !left.empty()) result.failure = "processes left:" + left;
    if (!result.failure.empty()) {
        // Each start of the command truncates both files, so these lines come from the last run
        // alone.
        result.commandLines = lastLines(folder_ / "errors", 6) + lastLines(folder_ / "output", 2);
        result.serverLines = target_.serverLines();
    }
    return result;
}

RoundOutcome FaultRound::calibrate(const ItemTree& tree) {
    target_.freshDatabase();
    writeSettings();
    std::string failure;
    const auto start = std::chrono::steady_clock::now();
    const RunRecord run = runOnce(tree, failure);
    // The length includes the counting and waiting that runOnce does around the command, so it is
    // somewhat longer than the command's own time.
    calibrated_ = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (failure.empty()) failure = checkRun(run, tree, false);
    if (failure.empty() && !endedCleanly(run, tree))
        failure = "a run without a fault was not clean";
    if (failure.empty()) failure = checkTable(target_.rows(), tree, run);
    return outcome(failure, "calibration run, " + describeStatus(run.waitStatus));
}

RoundOutcome FaultRound::run(const ItemTree& tree, Fault fault, std::mt19937_64& random) {
    target_.freshDatabase();
    writeSettings();
    // The moment: anywhere from the start of a run to 80 % of its length (runs take more or less
    // time than the calibrated one).
    const auto moment = std::chrono::milliseconds(
        static_cast<long>(static_cast<double>(calibrated_.count()) *
                          std::uniform_real_distribution<double>(0.0, 0.8)(random)));
    std::string details = "fault after " + std::to_string(moment.count()) + " ms: ";
    std::string failure;
    RunRecord faulted;
    {
        ChildProcess command(program_,
                             {"--json", "--quiet", "-i", tree.root.string(), "-s",
                              (folder_ / "configuration.ini").string()},
                             folder_, {"ODBCSYSINI=" + target_.odbcFolder().string()},
                             folder_ / "output", folder_ / "errors");
        // The wait doubles as the delay before the fault. If the command ends first, signal does
        // nothing because the status is stored, but inject is still called.
        const bool endedFirst = command.waitFor(moment).has_value();
        if (endedFirst) details += "(the command had ended) ";
        if (fault == Fault::CommandKilled) {
            command.signal(SIGKILL);
            details += "command killed";
        } else if (fault == Fault::CommandInterrupted) {
            if (!endedFirst) waitUntilCatching(command, SIGINT);
            command.signal(SIGINT);
            details += "command interrupted";
        } else {
            details += target_.inject(fault, command, random);
        }
        // The database is fresh, so 0 rows before the run is passed without a count.
        faulted = finish(command, 0, failure);
    }
    details += "; runs: " + describeStatus(faulted.waitStatus);
    // SIGKILL cannot be caught, so only a command killed on purpose is checked with true: it may
    // have left no complete report.
    if (failure.empty()) failure = checkRun(faulted, tree, fault == Fault::CommandKilled);
    RunRecord last = faulted;
    int runs = 1;
    while (failure.empty() && !endedCleanly(last, tree)) {
        if (runs == kMostRuns) {
            failure = "no clean run in " + std::to_string(kMostRuns) + " runs";
            break;
        }
        last = runOnce(tree, failure);
        ++runs;
        details += ", " + describeStatus(last.waitStatus);
        if (failure.empty()) failure = checkRun(last, tree, false);
        // A server still starting refuses connections: give it a moment.
        if (WIFEXITED(last.waitStatus) && WEXITSTATUS(last.waitStatus) == 1)
            std::this_thread::sleep_for(1s);
    }
    if (failure.empty()) failure = checkTable(target_.rows(), tree, last);
    return outcome(failure, details);
}

RoundOutcome FaultRound::runHostile(const ItemTree& tree) {
    target_.freshDatabase();
    writeSettings();
    std::string failure;
    std::string details = "hostile tree, runs:";
    // The second run starts from the rows the first one left, since the database is not renewed
    // between them. Clean ends are not demanded, because a hostile tree holds items that may fail.
    for (int runs = 0; runs < 2 && failure.empty(); ++runs) {
        const RunRecord run = runOnce(tree, failure);
        details += " " + describeStatus(run.waitStatus);
        if (failure.empty()) failure = checkRun(run, tree, false);
        if (failure.empty()) failure = checkTable(target_.rows(), tree, run);
    }
    return outcome(failure, details);
}

}  // namespace varnel::campaign
