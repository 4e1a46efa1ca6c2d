// How every mode of varnel-convert reports a run that could not start.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"

namespace varnel::convert::cli {

/// The text that begins each line the program writes to standard error.
inline constexpr std::string_view kPrefix = "varnel-convert: ";

/// Writes each of `lines` to `err` as a message of its own and, with --json, the failure object
/// to `out` (a script reading standard output would otherwise get nothing to parse), whose error
/// is `alreadySaid` (a line written to `err` before, when not empty) and `lines`, one a line.
/// Returns `status`.
int cannotStart(const CommandOptions& options, int status, const std::vector<std::string>& lines,
                std::ostream& out, std::ostream& err, const std::string& alreadySaid = {});

/// cannotStart with the one line `message`.
int cannotStart(const CommandOptions& options, int status, const std::string& message,
                std::ostream& out, std::ostream& err);

/// The checks before a job on the item tree (the run, --diff, --update): both default paths
/// missing, a settings file that will not do (said, and the job goes on, as the window's run
/// does), a root without sub-folders or without any item. Gives the exit status when the job
/// cannot start, having said why; nothing when it may.
std::optional<int> refuseTreeStart(const CommandOptions& options, std::ostream& out,
                                   std::ostream& err);

/// Call only from a catch block: reports the exception being handled (an item or export folder
/// that cannot be used, a database that cannot be reached or has no table) as a run that could
/// not start, and returns its exit status.
int cannotStartForCurrentException(const CommandOptions& options, std::ostream& out,
                                   std::ostream& err);

}  // namespace varnel::convert::cli
