// varnel-convert --export DIR: from parsed options to exit status.
#pragma once

#include <atomic>
#include <ostream>
#include <string>

#include "convert_command.hpp"
#include "export/export_run.hpp"

namespace varnel::convert::cli {

/// Writes the table into options.exportFolder: progress, failures and errors on `err`, the
/// summary on `out`. Stops after the current item once `stopRequested` becomes true. Returns
/// the exit status.
int runExportCommand(const CommandOptions& options, const TerminalInfo& terminal,
                     const std::atomic<bool>& stopRequested, std::ostream& out, std::ostream& err);

/// The export's summary for a terminal, ended by "\n"; led by a line saying so when interrupted.
std::string exportSummaryText(const ExportSummary& summary, const std::string& dirText);

/// The export's summary as one JSON object on one line, ended by "\n": total, written, failed,
/// firstError, failures ([{buyid, error}]), seconds, interrupted.
std::string exportSummaryJson(const ExportSummary& summary, double seconds);

/// 3 when any item failed, else 130 when interrupted, else 0.
int exportExitStatus(const ExportSummary& summary);

}  // namespace varnel::convert::cli
