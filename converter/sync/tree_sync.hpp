// The item tree compared with furniture_template, and the table brought in step with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "run/conversion_run.hpp"
#include "tree_comparison.hpp"

namespace varnel::convert {

/// Choices of one comparison.
struct SyncOptions {
    /// Also add the new items and write the changed items' values over their rows.
    bool update = false;
    /// With `update`: only say what would be added and changed, writing nothing.
    bool dryRun = false;
    /// When it becomes true, the comparison stops after the current batch of items.
    const std::atomic<bool>* stopRequested = nullptr;
};

/// A row whose converter columns differ from what its folder gives now.
struct ChangedItem {
    std::string buyid;  // the folder's name
    std::string id;     // the row's
    std::vector<FieldChange> fields;
};

/// A name that more than one row holds; which row the folder means is unknown.
struct DuplicatedItem {
    std::string buyid;             // the folder's name
    std::vector<std::string> ids;  // the rows', ascending
};

/// What one comparison found and, for an update, did.
struct SyncSummary {
    std::int64_t total = 0;      // item folders
    std::int64_t added = 0;      // new items whose rows were committed (an update's)
    std::int64_t updated = 0;    // changed rows written and committed (an update's)
    std::int64_t unchanged = 0;  // present items whose row equals the folder
    std::int64_t failed = 0;     // items that could not be read, compared or written
    std::string firstError;
    bool interrupted = false;           // stopped on request before every folder was compared
    std::int64_t reached = 0;           // folders dealt with, in name order
    std::string runError;               // an unexpected failure that ended the comparison early
    std::vector<std::string> newItems;  // folders whose name no row holds, in order
    std::vector<ChangedItem> changedItems;
    std::vector<DuplicatedItem> duplicatedItems;
    /// Folders whose name equals an earlier folder's under buyid's collation: only the earlier
    /// one is compared (and added), as the run does.
    std::vector<std::string> sameNameFolders;
    /// Rows that no folder's name matches (kept as they are); only known once every folder was
    /// compared.
    std::vector<RowWithoutFolder> rowsWithoutFolder;
    bool rowsWithoutFolderKnown = false;
    std::vector<std::string> itemsWithoutFiles;  // compared or added folders without item files

    bool hasFailures() const noexcept { return failed > 0; }
    /// Nothing new, changed, duplicated or without a folder, and everything compared.
    bool inStep() const noexcept;
};

/// Compares every item folder below `rootText` with furniture_template in the database named by
/// the settings file and, when `options` ask, adds the new items and updates the changed rows.
/// Throws PreparationError, settings::DatabaseError, MissingTableError, MissingColumnError,
/// MissingRightError (table_check.hpp) or ComparisonError before the first item. `progress` is
/// called on the calling thread only.
SyncSummary runSync(const std::string& rootText, const std::string& settingsPath,
                    ProgressSink& progress, const SyncOptions& options);

}  // namespace varnel::convert
