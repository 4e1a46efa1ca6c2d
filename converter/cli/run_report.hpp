// What varnel-convert prints at the end of a run and the exit status it chooses.
#pragma once

#include <cstdint>
#include <string>

#include "run/conversion_run.hpp"

namespace varnel::convert::cli {

/// The summary for a terminal: the run's summary text with each CR LF as "\n" and its first error
/// as escapedText, or for a dry run the counts of new and present items and a line for those that
/// would fail; led by a line saying so when the run was interrupted. Ends with "\n".
std::string summaryText(const RunSummary& summary, bool dryRun);

/// The summary as one JSON object on one line, ended by "\n": total, added, skipped, failed,
/// firstError, seconds, interrupted, dryRun, runError (when the run ended on one),
/// emptyFolders (the folders that held no item file, so no items, when any), and for a dry
/// run `new` (a count) and, with `listNewItems`, `newItems` (the names). Bytes that are not UTF-8
/// become U+FFFD; the other text is exact, what would act on a terminal written as \uXXXX.
std::string summaryJson(const RunSummary& summary, bool dryRun, bool listNewItems, double seconds);

/// For a run that could not start: {"exitStatus":..,"error":..} on one line, ended by "\n".
std::string failureJson(int exitStatus, const std::string& error);

/// The exit status that `summary` tells: 3 when items were refused (interrupted or not), else 130
/// when the run stopped before every item was dealt with, else 0.
int exitStatusOf(const RunSummary& summary);

}  // namespace varnel::convert::cli
