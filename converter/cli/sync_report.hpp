// What varnel-convert prints at the end of --diff and --update, and the exit status it chooses.
#pragma once

#include <string>
#include <string_view>

#include "sync/tree_sync.hpp"

namespace varnel::convert::cli {

/// How a comparison was asked for, for its report.
enum class SyncMode { diff, update, updateDryRun };

/// The findings for people, one a line: "new NAME", "changed NAME (row ID)" followed by one
/// indented "FIELD: STORED -> NEW" line per differing field (ended by " (FILE missing)" when NEW
/// is what a missing file gives), "duplicated NAME (rows ID, ID)", "same name NAME", "without
/// folder NAME (row ID)"; each NAME as nameText, each value as quotedText. Ends with "\n" unless
/// empty.
std::string findingsText(const SyncSummary& summary);

/// The closing lines with the counts, led by a line saying so when the comparison was
/// interrupted. Ends with "\n".
std::string syncSummaryText(const SyncSummary& summary, SyncMode mode);

/// Everything as one JSON object on one line, ended by "\n": mode, dryRun, inStep, total, added,
/// updated, unchanged, failed, firstError, seconds, interrupted, new, changed (buyid, id,
/// fields: field, stored, new, storedNull, fileMissing), duplicated (buyid, ids), sameName,
/// withoutFolder (buyid, id; null when not known), emptyFolders, runError (when any). Bytes that
/// are not UTF-8 become U+FFFD.
std::string syncSummaryJson(const SyncSummary& summary, SyncMode mode, double seconds);

/// The exit status: 3 when items failed, else 130 when interrupted, else for --diff 4 when the
/// tree and the table are not in step, else 0.
int syncExitStatusOf(const SyncSummary& summary, SyncMode mode);

}  // namespace varnel::convert::cli
