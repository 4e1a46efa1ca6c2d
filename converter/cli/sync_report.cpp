/*
 * Turns one finished SyncSummary into what the user gets: a list of findings, a closing summary, a
 * JSON object and an exit status. The four functions read the summary without changing it and do
 * not call each other, so a new kind of finding has to be added to each one that should show it.
 * Text from the table or the folders is escaped or quoted on its way to the terminal, while the
 * JSON holds the values themselves and is made fit for a terminal as a whole at the end.
 */
#include "sync_report.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "command_line.hpp"
#include "settings/printable_text.hpp"

namespace varnel::convert::cli {
namespace {

// Joins with ", " between entries only: "3" and "14" give "3, 14", an empty list gives "".
std::string idList(const std::vector<std::string>& ids) {
    std::string text;
    for (const std::string& id : ids) text += (text.empty() ? "" : ", ") + id;
    return text;
}

// The singular is for exactly 1: "1 row", but "0 rows" and "2 rows".
std::string count(std::size_t number, std::string_view one, std::string_view many) {
    return std::to_string(number) + " " + std::string(number == 1 ? one : many);
}

}  // namespace

// Gives an empty string when there is nothing to list, so the caller can write it in front of the
// summary unconditionally.
std::string findingsText(const SyncSummary& summary) {
    std::string text;
    for (const std::string& name : summary.newItems) text += "new " + nameText(name) + "\n";
    for (const ChangedItem& item : summary.changedItems) {
        text += "changed " + nameText(item.buyid) + " (row " + item.id + ")\n";
        for (const FieldChange& field : item.fields) {
            // One line per differing field, such as: name: "Chair 102\r\n" -> "Armchair 102\r\n".
            // A stored NULL appears without quotes, which tells it from a stored text "NULL".
            // `field.field` indexes kFurniColumns and so must be a valid column index.
            text +=
                "    " + std::string(kFurniColumns[field.field]) + ": " +
                (field.storedNull ? std::string("NULL") : quotedText(field.stored)) + " -> " +
                quotedText(field.now) +
                (field.fileMissing ? " (" + std::string(itemFileNameOf(field.field)) + " missing)"
                                   : std::string()) +
                "\n";
        }
    }
    for (const DuplicatedItem& item : summary.duplicatedItems)
        text += "duplicated " + nameText(item.buyid) + " (rows " + idList(item.ids) + ")\n";
    for (const std::string& name : summary.sameNameFolders)
        text += "same name " + nameText(name) + "\n";
    for (const RowWithoutFolder& row : summary.rowsWithoutFolder)
        text += "without folder " + nameText(row.buyid) + " (row " + row.id + ")\n";
    return text;
}

std::string syncSummaryText(const SyncSummary& summary, SyncMode mode) {
    std::string text;
    if (summary.interrupted) {
        // Uses `reached`, the folders dealt with before the stop, against the full total; the
        // counts further down still follow this line.
        text = "Interrupted after " + std::to_string(summary.reached) + " of the " +
               std::to_string(summary.total) + " folders; a later run deals with the rest.\n";
    }
    const std::string folders = " of the " + std::to_string(summary.total) + " folders";
    // The first two modes count the entries of the finding lists, as nothing was written; a real
    // update reports its `added` and `updated` counters instead.
    switch (mode) {
        case SyncMode::diff:
            text += summary.inStep() ? "In step: " : "Not in step: ";
            text += count(summary.newItems.size(), "new", "new") + ", " +
                    count(summary.changedItems.size(), "changed", "changed") + ", " +
                    std::to_string(summary.unchanged) + " unchanged" + folders;
            break;
        case SyncMode::updateDryRun:
            text += "Dry run, nothing was written: " + std::to_string(summary.newItems.size()) +
                    " would be added, " + std::to_string(summary.changedItems.size()) +
                    " would be updated, " + std::to_string(summary.unchanged) + " unchanged" +
                    folders;
            break;
        case SyncMode::update:
            text += "Update finished: " + std::to_string(summary.added) + " added, " +
                    std::to_string(summary.updated) + " updated, " +
                    std::to_string(summary.unchanged) + " unchanged, " +
                    std::to_string(summary.failed) + " failed" + folders;
            break;
    }
    // Both additions extend the same sentence, which is why the full stop comes only after them:
    // "... of the 3 folders; 1 row without a folder (kept)."
    if (!summary.duplicatedItems.empty())
        text += "; " + count(summary.duplicatedItems.size(), "name", "names") +
                " held by more than one row (left alone)";
    if (!summary.rowsWithoutFolder.empty())
        text += "; " + count(summary.rowsWithoutFolder.size(), "row", "rows") +
                " without a folder (kept)";
    text += ".\n";
    // The update's sentence already holds the number of failures, so there only the first error is
    // added; the other modes have not mentioned failures yet and need both.
    if (summary.failed > 0 && mode != SyncMode::update) {
        text += std::to_string(summary.failed) + " folders could not be compared.";
        text += " The first error was: " + escapedText(summary.firstError) + "\n";
    } else if (summary.failed > 0) {
        text += "The first error was: " + escapedText(summary.firstError) + "\n";
    }
    return text;
}

std::string syncSummaryJson(const SyncSummary& summary, SyncMode mode, double seconds) {
    using Json = nlohmann::ordered_json;
    // Started as an array explicitly: a default-made Json is null, and an empty list would be
    // written as null instead of [].
    Json changed = Json::array();
    for (const ChangedItem& item : summary.changedItems) {
        Json fields = Json::array();
        for (const FieldChange& field : item.fields) {
            fields.push_back({{"field", std::string(kFurniColumns[field.field])},
                              {"stored", field.stored},
                              {"new", field.now},
                              {"storedNull", field.storedNull},
                              {"fileMissing", field.fileMissing}});
        }
        changed.push_back({{"buyid", item.buyid}, {"id", item.id}, {"fields", std::move(fields)}});
    }
    Json duplicated = Json::array();
    for (const DuplicatedItem& item : summary.duplicatedItems)
        duplicated.push_back({{"buyid", item.buyid}, {"ids", item.ids}});
    // Stays null unless the rows without a folder are known, so a script can tell "not determined"
    // from "none", which is [].
    Json withoutFolder = nullptr;
    if (summary.rowsWithoutFolderKnown) {
        withoutFolder = Json::array();
        for (const RowWithoutFolder& row : summary.rowsWithoutFolder)
            withoutFolder.push_back({{"buyid", row.buyid}, {"id", row.id}});
    }
    // ordered_json keeps the keys in the order written here. Both update modes give "update" and
    // differ in dryRun alone; the seconds are rounded to milliseconds, 1.23456 becoming 1.235.
    Json object = {
        {"mode", mode == SyncMode::diff ? "diff" : "update"},
        {"dryRun", mode == SyncMode::updateDryRun},
        {"inStep", summary.inStep()},
        {"total", summary.total},
        {"added", summary.added},
        {"updated", summary.updated},
        {"unchanged", summary.unchanged},
        {"failed", summary.failed},
        {"firstError", summary.firstError},
        {"seconds", std::round(seconds * 1000.0) / 1000.0},
        {"interrupted", summary.interrupted},
        {"new", summary.newItems},
        {"changed", std::move(changed)},
        {"duplicated", std::move(duplicated)},
        {"sameName", summary.sameNameFolders},
        {"withoutFolder", std::move(withoutFolder)},
        {"emptyFolders", summary.itemsWithoutFiles},
    };
    if (!summary.runError.empty()) object["runError"] = summary.runError;
    // An indent of -1 keeps the object on one line. The replace handler matters because the
    // default one throws on bytes that are not UTF-8.
    return jsonForTerminal(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
           "\n";
}

// The order of the checks is the precedence: a run that both failed on an item and was interrupted
// returns kSomeNotAdded.
int syncExitStatusOf(const SyncSummary& summary, SyncMode mode) {
    if (summary.hasFailures() || !summary.runError.empty()) return kSomeNotAdded;
    if (summary.interrupted) return kInterrupted;
    // Asked only of a diff that ran to its end; an update returns kAllConverted even if rows
    // without a folder or duplicated names remain.
    if (mode == SyncMode::diff && !summary.inStep()) return kNotInStep;
    return kAllConverted;
}

}  // namespace varnel::convert::cli
