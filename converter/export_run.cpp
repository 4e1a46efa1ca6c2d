/*
 * Copies the rows of furniture_template into item folders on disk, one folder per row, named by
 * its buyid. The database is connected and checked first, then the export folder is opened, and
 * all rows are read before the first is written. A missing or unreadable table or a refused export
 * folder ends the run by an exception, while trouble with a single row is noted in the summary and
 * the loop goes on. A stop request is looked at between rows, so the row in hand is finished.
 */
#include "export_run.hpp"

#include <map>
#include <optional>

#include "batch_planner.hpp"
#include "export_folder.hpp"
#include "item_files.hpp"
#include "mod_mysql.hpp"
#include "printable_text.hpp"

namespace varnel::convert {
namespace {

// The copy loop in exportTable relies on this column order: id first, then the eleven fields in
// the order of FurniRow::Field. ORDER BY id settles which of two rows with the same folder name
// comes first and takes it.
constexpr std::string_view kSelectRows =
    "SELECT id, cust, height, inroom, iss, loc, name, hsit, type, var, buyid, stack "
    "FROM furniture_template ORDER BY id";

// The folder name as the target system compares names: Windows ignores the case of letters.
std::string folderKey(std::string_view name, NameRules rules) {
    // Serves comparison only: under Windows' rules "Chair" and "CHAIR" both give "chair", while
    // writeItem still gets the buyid as stored.
    std::string key(name);
    if (rules == NameRules::windows) {
        for (char& c : key) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

}  // namespace

std::string ExportSummary::firstError() const {
    if (failures.empty()) return {};
    return "item " + quotedText(failures.front().buyid) + ": " + failures.front().error;
}

ExportSummary exportTable(const std::string& dirText, const std::string& settingsPath,
                          ProgressSink& progress, const ExportOptions& options) {
    progress.stage("connecting to the database");
    settings::MySqlConnection connection = settings::MySqlConnection::connectMySQL(settingsPath);
    if (const std::optional<std::string> database = databaseWithoutTargetTable(connection))
        throw MissingTableError("the database \"" + *database +
                                "\" has no table furniture_template");
    // Opened once the database is known to answer, so that a failed connection leaves no folder.
    ExportFolder folder(dirText);
    progress.stage("reading furniture_template");
    const settings::QueryOutcome read = connection.queryRows(kSelectRows, {});
    if (!read.statement.succeeded) {
        throw TableReadError("furniture_template cannot be read: " + read.statement.errorMessage);
    }

    ExportSummary summary;
    summary.total = static_cast<std::int64_t>(read.rows.size());
    // With a maximum of 100 and 4 rows each step is 25. The test for zero keeps an empty table
    // from dividing by zero.
    const double progressStep =
        summary.total > 0 ? progress.maximum() / static_cast<double>(summary.total) : 0.0;
    // id of the row that took each folder name, for a buyid held twice.
    std::map<std::string, std::string> writtenBy;
    const auto fail = [&summary](const std::string& buyid, std::string error) {
        ++summary.failed;
        summary.failures.push_back({buyid, std::move(error)});
    };
    for (const std::vector<std::string>& stored : read.rows) {
        if (options.stopRequested != nullptr && options.stopRequested->load()) {
            summary.interrupted = true;
            break;
        }
        FurniRow row;
        // The shift by one skips id: i = 0 takes stored[1], cust, and i = 10 takes stored[11],
        // stack.
        for (std::size_t i = 0; i < FurniRow::kFieldCount; ++i) row.values[i] = stored[i + 1];
        const std::string& buyid = row[FurniRow::buyid];
        if (std::string problem = exportNameProblem(buyid, options.nameRules); !problem.empty()) {
            fail(buyid, "the buyid " + problem + "; no folder can take that name");
        } else if (const auto [taken, isNew] =
                       writtenBy.try_emplace(folderKey(buyid, options.nameRules), stored[0]);
                   !isNew) {
            fail(buyid, "the row of id " + stored[0] + " names the same folder as the row of id " +
                            taken->second + ", which was written");
        } else if (ItemFiles files = itemFilesOf(row); !files.problem.empty()) {
            fail(buyid, std::move(files.problem));
        } else if (std::string error =
                       folder.writeItem(buyid, files.files, options.replaceExisting);
                   !error.empty()) {
            fail(buyid, std::move(error));
        } else {
            ++summary.written;
        }
        // Failed rows come through here too, so the progress moves on whether or not a row could
        // be written.
        const std::int64_t done = summary.dealtWith();
        progress.setValue(static_cast<float>(progressStep * static_cast<double>(done)));
        progress.itemsDone(done, summary.total);
    }
    return summary;
}

}  // namespace varnel::convert
