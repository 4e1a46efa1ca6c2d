// One round of the campaign: a run of the command with one fault injected, then runs until one
// ends cleanly, then the checks.
#pragma once

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "campaign_tree.hpp"
#include "fault_target.hpp"
#include "round_check.hpp"

namespace varnel::campaign {

/// How a round ended: `failure` empty when every promise held.
struct RoundOutcome {
    std::string failure;
    std::string details;       // the fault as injected, the runs' statuses
    std::string commandLines;  // the last lines of the command's standard error and output
    std::string serverLines;
};

/// Runs command `program` over trees against `target`, in work folder `folder`.
class FaultRound {
public:
    FaultRound(std::filesystem::path program, FaultTarget& target, std::filesystem::path folder);

    /// A run without a fault over `tree` into a fresh database, checked; its length times the
    /// moments of the faults of later rounds.
    RoundOutcome calibrate(const ItemTree& tree);
    std::chrono::milliseconds calibrated() const { return calibrated_; }
    /// A fresh database, one run with `fault` injected at a moment drawn from `random`, runs
    /// until one ends cleanly, the checks.
    RoundOutcome run(const ItemTree& tree, Fault fault, std::mt19937_64& random);
    /// A fresh database and two runs without a fault over a hostile tree, each checked.
    RoundOutcome runHostile(const ItemTree& tree);

private:
    struct Started;
    RunRecord finish(ChildProcess& command, std::int64_t rowsBefore, std::string& failure);
    RunRecord runOnce(const ItemTree& tree, std::string& failure);
    void writeSettings();
    RoundOutcome outcome(std::string failure, std::string details) const;

    std::filesystem::path program_;
    FaultTarget& target_;
    std::filesystem::path folder_;
    std::chrono::milliseconds calibrated_{1000};
};

}  // namespace varnel::campaign
