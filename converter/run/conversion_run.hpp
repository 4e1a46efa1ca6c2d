// The conversion run: every item folder under the root into furniture_template.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "items/item_folders.hpp"
#include "items/progress_sink.hpp"
#include "run_timings.hpp"

namespace varnel::convert {

/// Choices of one run beyond its two paths; the defaults are the window's run.
struct RunOptions {
    /// Look every item up only: insert nothing, and of a new item's folder only look whether it
    /// holds an item file.
    bool dryRun = false;
    /// When it becomes true (from any thread or a signal handler), the run stops after the
    /// current batch of items and returns what it did so far, marked as interrupted.
    const std::atomic<bool>* stopRequested = nullptr;
    /// Before the first item, throw MissingTableError when the database has no
    /// furniture_template, MissingColumnError when it lacks a column the run writes, and
    /// MissingRightError when the account may not do what the run does there (see
    /// table_check.hpp); the window's run goes on, and every item fails.
    bool requireTargetTable = false;
};

/// The counts of one run and the summary text shown at its end.
struct RunSummary {
    std::int64_t added = 0;
    std::int64_t skipped = 0;
    /// Of `skipped`, in a dry run: items whose name equals an earlier folder's that the run would
    /// add (under buyid's collation), so that the run finds them present once it has.
    std::int64_t sameAsEarlier = 0;
    std::int64_t failed = 0;
    /// Of `failed`: items whose commit was sent when the connection was lost; the server may
    /// hold them after all, and a later run then skips them.
    std::int64_t uncertain = 0;
    std::int64_t total = 0;
    std::string firstError;             // the driver's message of the first refused insert
    bool interrupted = false;           // stopped on request before every item was dealt with
    std::vector<std::string> newItems;  // a dry run's items that the table does not hold, in order
    /// An unexpected failure that ended the run early (the items it did not reach count failed).
    std::string runError;
    /// New items' folders that held none of the ten item files, in order: no items, not added,
    /// counted failed.
    std::vector<std::string> itemsWithoutFiles;
    /// Where the run's time went, and its calls to the server.
    RunTimings timings;

    bool hasFailures() const noexcept { return failed > 0; }
    /// Items counted so far: added, skipped, failed or (in a dry run) new.
    std::int64_t dealtWith() const noexcept;
    std::string text() const;
};
inline constexpr std::string_view kSummaryTitle = "VarnelProject V4 - Furni template converter";

/// Converts every item folder below `rootText` with the database named by the settings file.
/// Throws PreparationError, or settings::DatabaseError when the connection cannot be opened, or
/// (when `options` ask) MissingTableError, MissingColumnError or MissingRightError; a dry run
/// throws std::runtime_error when the server cannot compare the folder names.
/// `progress` is called on the calling thread only, once per item (a batch's items together).
RunSummary runConversion(const std::string& rootText, const std::string& settingsPath,
                         ProgressSink& progress, const RunOptions& options = {});

}  // namespace varnel::convert
