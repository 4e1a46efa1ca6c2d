// One run of varnel-convert from parsed options to exit status.
#pragma once

#include <atomic>
#include <ostream>

#include "command_line.hpp"

namespace varnel::convert::cli {

/// What the program knows of the terminal that standard error goes to.
struct TerminalInfo {
    bool stderrIsTerminal = false;
    int width = 80;  // columns
};

/// Runs the conversion that `options` ask for: progress and errors on `err`, the summary (and the
/// new items' names) on `out`. Stops after the current batch once `stopRequested` becomes true.
/// Returns the exit status.
int runConvertCommand(const CommandOptions& options, const TerminalInfo& terminal,
                      const std::atomic<bool>& stopRequested, std::ostream& out, std::ostream& err);

}  // namespace varnel::convert::cli
