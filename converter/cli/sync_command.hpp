// One run of varnel-convert --diff or --update from parsed options to exit status.
#pragma once

#include <atomic>
#include <ostream>

#include "command_line.hpp"
#include "convert_command.hpp"

namespace varnel::convert::cli {

/// Compares the item folder with the table (and for --update brings the table in step): progress
/// and errors on `err`, the findings and the summary on `out`. Stops after the current batch once
/// `stopRequested` becomes true. Returns the exit status.
int runSyncCommand(const CommandOptions& options, const TerminalInfo& terminal,
                   const std::atomic<bool>& stopRequested, std::ostream& out, std::ostream& err);

}  // namespace varnel::convert::cli
