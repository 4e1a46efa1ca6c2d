#include "conversion_run.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "furni_item.hpp"
#include "settings/mod_mysql.hpp"

namespace varnel::convert {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLookupStatement = "SELECT buyid FROM furniture_template WHERE buyid = ?";

std::string insertStatement() {
    std::string columns, placeholders;
    for (const std::string_view column : kFurniColumns) {
        if (!columns.empty()) {
            columns += ", ";
            placeholders += ", ";
        }
        columns += column;
        placeholders += '?';
    }
    return "INSERT INTO furniture_template (" + columns + ") VALUES (" + placeholders + ")";
}

// Calls `visit` with the own name of every immediate sub-folder of `rootText` (symbolic links
// to folders included). Returns the first error of the listing.
template <typename Visit>
std::error_code forEachSubFolder(const std::string& rootText, Visit visit) {
    std::error_code error;
    fs::directory_iterator entry(fs::path(rootText), error);
    for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
        std::error_code typeError;
        if (entry->is_directory(typeError)) visit(entry->path().filename().native());
    }
    return error;
}

// The item folder names, sorted by name: the run's one listing of the root.
std::vector<std::string> listItemFolders(const std::string& rootText) {
    std::vector<std::string> names;
    const std::error_code error =
        forEachSubFolder(rootText, [&](const std::string& name) { names.push_back(name); });
    if (error) {
        throw PreparationError("The folder \"" + rootText + "\" could not be listed: " +
                               error.message());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string RunSummary::text() const {
    std::string text = "Conversion finished, " + std::to_string(added) + " of the in total " +
                       std::to_string(total) +
                       " folders have been added to the MySQL table 'furniture_template'";
    if (skipped > 0) {
        text += ", " + std::to_string(skipped) +
                " of them already existed and have been skipped.";
    }
    if (failed > 0) {
        text += "\r\n" + std::to_string(failed) +
                " of them could not be added. The first error was: " + firstError;
    }
    return text;
}

std::int64_t countSubFolders(const std::string& rootText) {
    std::int64_t count = 0;
    const std::error_code error = forEachSubFolder(rootText, [&](const std::string&) { ++count; });
    return error ? 0 : count;
}

RunSummary runConversion(const std::string& rootText, const std::string& settingsPath,
                         ProgressSink& progress) {
    const std::vector<std::string> names = listItemFolders(rootText);
    settings::MySqlConnection connection = settings::MySqlConnection::connectMySQL(settingsPath);
    const std::string insert = insertStatement();

    RunSummary summary;
    summary.total = static_cast<std::int64_t>(names.size());
    const double progressStep = summary.total > 0 ? progress.maximum() / summary.total : 0.0;
    bool connectionLost = false;

    for (std::int64_t index = 1; index <= summary.total; ++index) {
        const std::string& name = names[static_cast<std::size_t>(index - 1)];
        if (connectionLost) {
            // Every statement would fail the same way; the item is not added.
            ++summary.failed;
        } else if (connection.recordExists(kLookupStatement, std::span(&name, 1))) {
            ++summary.skipped;
        } else {
            const FurniRow row = readFurniItem(rootText, name);
            const settings::StatementOutcome outcome = connection.runSQL(insert, row.values);
            if (outcome.succeeded) {
                ++summary.added;
            } else {
                ++summary.failed;
                if (summary.failed == 1) summary.firstError = outcome.errorMessage;
                connectionLost = outcome.connectionLost;
            }
        }
        progress.setValue(static_cast<float>(progressStep * static_cast<double>(index)));
    }
    return summary;
}

}  // namespace varnel::convert
