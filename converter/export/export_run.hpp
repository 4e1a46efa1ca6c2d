// The export: furniture_template written as an item folder tree, one folder per row.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "export_folder.hpp"
#include "export_name_check.hpp"
#include "items/furni_item.hpp"
#include "items/progress_sink.hpp"

namespace varnel::convert {

/// Choices of one export.
struct ExportOptions {
    /// Replace item files that exist already (otherwise such an item fails).
    bool replaceExisting = false;
    /// The naming rules a buyid must follow to become a folder name.
    NameRules nameRules = hostNameRules();
    /// When it becomes true, the export stops after the current item, marked as interrupted.
    const std::atomic<bool>* stopRequested = nullptr;
};

/// The rows of furniture_template could not be read; what() holds the driver's message.
class TableReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An item that was not written, and why.
struct ExportFailure {
    std::string buyid;
    std::string error;  // names the file where one is at fault, not the buyid
};

/// The counts of one export.
struct ExportSummary {
    std::int64_t total = 0;  // rows in the table
    std::int64_t written = 0;
    std::int64_t failed = 0;
    std::vector<ExportFailure> failures;  // in row order
    bool interrupted = false;

    std::int64_t dealtWith() const noexcept { return written + failed; }
    /// The first failure as one line naming its item, or "".
    std::string firstError() const;
};

/// One row of furniture_template as the export reads it.
struct ExportRow {
    std::string id;
    FurniRow row;
    /// The columns that hold NULL, which no item file can stand for.
    std::vector<std::string> nullColumns;
};

/// Writes `rows` into `folder` in their order, each as one item folder named by its buyid; a
/// row that cannot be written whole fails alone. `progress` is called once per row.
ExportSummary exportRows(std::span<const ExportRow> rows, ExportFolder& folder,
                         ProgressSink& progress, const ExportOptions& options = {});

/// Writes every row of furniture_template, read in id order with the database of the settings
/// file, into `dirText` (created with its missing parents when missing; an existing one holds only
/// item folders). Throws ExportFolderError, settings::DatabaseError when the connection cannot be
/// opened, MissingTableError, MissingColumnError or MissingRightError (table_check.hpp), or
/// TableReadError.
/// `progress` is called once per item.
ExportSummary exportTable(const std::string& dirText, const std::string& settingsPath,
                          ProgressSink& progress, const ExportOptions& options = {});

}  // namespace varnel::convert
