/*
 * Reads furniture_template and writes each row as an item folder. exportTable connects, checks the
 * table, opens the folder, reads all rows into memory and passes them to exportRows. That one
 * takes the rows in order through a chain of checks, the last link of which is the writing itself,
 * and gathers counts and failures in the summary. A bad row is recorded and the run goes on; a
 * fault of the database or of the export folder is thrown before any row is written.
 */
#include "export_run.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "export_folder.hpp"
#include "item_files.hpp"
#include "items/table_check.hpp"
#include "settings/mod_mysql.hpp"
#include "settings/printable_text.hpp"

namespace varnel::convert {
namespace {

// The columns in FurniRow's order after the id, then the names of those that hold NULL, which
// the driver hands over as "" like an empty value.
std::string selectRowsStatement() {
    // The order of the columns is a contract with exportTable, which reads them by position: the
    // id at 0, the fields from 1, the list of NULL columns last.
    std::string columns = "id";
    std::string nullColumns;
    for (const std::string_view column : kFurniColumns) {
        const std::string name(column);
        columns += ", " + name;
        // CONCAT_WS skips NULL arguments, so only the names of NULL columns are joined: with a and
        // c NULL out of a, b and c the result is "a c", and with none it is "".
        nullColumns += ", IF(" + name + " IS NULL, '" + name + "', NULL)";
    }
    return "SELECT " + columns + ", CONCAT_WS(' '" + nullColumns +
           ") FROM furniture_template ORDER BY id";
}

// Splits at blanks and skips empty pieces, so "" gives no words. For "a c" the first word ends at
// 1, the search goes on at 2, and the missing next blank is taken as the end of the text.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Called only with at least one NULL column. For id 7 with a and c it begins "the row of id 7
// holds NULL in the columns a, c".
std::string nullProblem(const ExportRow& row) {
    std::string columns;
    for (const std::string& column : row.nullColumns)
        columns += (columns.empty() ? "" : ", ") + column;
    return "the row of id " + row.id + " holds NULL in the column" +
           (row.nullColumns.size() > 1 ? "s " : " ") + columns +
           ", which no item file stands for; the item is not written rather than written with "
           "an empty file";
}

}  // namespace

std::string ExportSummary::firstError() const {
    if (failures.empty()) return {};
    // The buyid is quoted for printing because a refused one may hold control characters.
    return "item " + quotedText(failures.front().buyid) + ": " + failures.front().error;
}

ExportSummary exportRows(std::span<const ExportRow> rows, ExportFolder& folder,
                         ProgressSink& progress, const ExportOptions& options) {
    ExportSummary summary;
    summary.total = static_cast<std::int64_t>(rows.size());
    // Each row's share of the bar: with a maximum of 100 and 4 rows it is 25, so 3 rows dealt with
    // show 75. An empty table must not divide by zero.
    const double progressStep =
        summary.total > 0 ? progress.maximum() / static_cast<double>(summary.total) : 0.0;
    // The row written into each item folder. Only a row written takes its folder: a later row
    // naming the same folder is then refused, whatever name (case, short name) led there.
    struct Written {
        std::string id;
        std::string buyid;
    };
    std::map<FolderIdentity, Written> writtenInto;
    const auto fail = [&summary](const std::string& buyid, std::string error) {
        ++summary.failed;
        summary.failures.push_back({buyid, std::move(error)});
    };
    for (const ExportRow& stored : rows) {
        // Asked between rows, so a stop never cuts an item in half. The rows left over count
        // neither as written nor as failed.
        if (options.stopRequested != nullptr && options.stopRequested->load()) {
            summary.interrupted = true;
            break;
        }
        const std::string& buyid = stored.row[FurniRow::buyid];
        // Filled in by `claim` while writeItem runs, and kept until the outcome is known.
        FolderIdentity opened;
        // writeItem calls this once it knows which folder it has opened and before it writes a
        // file. A non-empty answer refuses the row.
        const FolderClaim claim = [&](const FolderIdentity& identity) -> std::string {
            opened = identity;
            const auto earlier = writtenInto.find(identity);
            if (earlier == writtenInto.end()) return {};
            return "the row of id " + stored.id + " names the same folder as the row of id " +
                   earlier->second.id + " (buyid " + quotedText(earlier->second.buyid) +
                   "), which was written";
        };
        // The order matters: the name is checked before writeItem joins it to a path, and the
        // values are encoded before a folder is created, so a row refused here leaves nothing on
        // disk.
        if (!stored.nullColumns.empty()) {
            fail(buyid, nullProblem(stored));
        } else if (std::string problem = exportNameProblem(buyid, options.nameRules);
                   !problem.empty()) {
            fail(buyid, "the buyid " + problem + "; no folder can take that name");
        } else if (ItemFiles files = itemFilesOf(stored.row); !files.problem.empty()) {
            fail(buyid, std::move(files.problem));
        } else if (std::string error =
                       folder.writeItem(buyid, files.files, options.replaceExisting, claim);
                   !error.empty()) {
            fail(buyid, std::move(error));
        } else {
            // Recorded only after success, so a row that failed does not block a later one that
            // leads to the same folder.
            writtenInto.emplace(opened, Written{stored.id, buyid});
            ++summary.written;
        }
        const std::int64_t done = summary.dealtWith();
        progress.setValue(static_cast<float>(progressStep * static_cast<double>(done)));
        progress.itemsDone(done, summary.total);
    }
    return summary;
}

ExportSummary exportTable(const std::string& dirText, const std::string& settingsPath,
                          ProgressSink& progress, const ExportOptions& options) {
    progress.stage("connecting to the database");
    settings::MySqlConnection connection = settings::MySqlConnection::connectMySQL(settingsPath);
    checkTargetTable(connection, TableUse::exportRows);
    // Opened once the database is known to answer, so that a failed connection leaves no folder.
    ExportFolder folder(dirText);
    progress.stage("reading furniture_template");
    settings::QueryOutcome read = connection.queryRows(selectRowsStatement(), {});
    if (!read.statement.succeeded) {
        throw TableReadError("furniture_template cannot be read: " + read.statement.errorMessage);
    }
    std::vector<ExportRow> rows;
    rows.reserve(read.rows.size());
    for (std::vector<std::string>& stored : read.rows) {
        ExportRow& row = rows.emplace_back();
        row.id = std::move(stored[0]);
        // Shifted by one because the id comes first in each result row.
        for (std::size_t i = 0; i < FurniRow::kFieldCount; ++i)
            row.row.values[i] = std::move(stored[i + 1]);
        row.nullColumns = wordsOf(stored[FurniRow::kFieldCount + 1]);
    }
    // The values now live in `rows`; the emptied result rows are released before the long writing
    // begins.
    read.rows.clear();
    return exportRows(rows, folder, progress, options);
}

}  // namespace varnel::convert
