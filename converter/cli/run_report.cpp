#include "run_report.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "command_line.hpp"
#include "settings/printable_text.hpp"

namespace varnel::convert::cli {
namespace {

std::string withTerminalLineBreaks(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.replace(at, 2, "\n");
        ++at;
    }
    return text;
}

std::string dryRunText(const RunSummary& summary) {
    std::string text = "Dry run, nothing was written: " + std::to_string(summary.newItems.size()) +
                       " of the in total " + std::to_string(summary.total) +
                       " folders would be added to the MySQL table 'furniture_template'";
    const std::int64_t present = summary.skipped - summary.sameAsEarlier;
    if (present > 0) text += ", " + std::to_string(present) + " of them already exist";
    if (summary.sameAsEarlier > 0) {
        // Not in the table yet: the run finds each present once the earlier folder is added.
        text += ", " + std::to_string(summary.sameAsEarlier) +
                " of them equal the name of an earlier folder under the table's collation and "
                "would be skipped once that one is added";
    }
    if (summary.skipped > 0) text += ".";
    if (summary.failed > 0) {
        text +=
            "\n" + std::to_string(summary.failed) +
            " of them would not be added. The first error was: " + escapedText(summary.firstError);
    }
    return text;
}

}  // namespace

std::string summaryText(const RunSummary& summary, bool dryRun) {
    std::string text;
    if (summary.interrupted) {
        text = "Interrupted after " + std::to_string(summary.dealtWith()) + " of the " +
               std::to_string(summary.total) + " folders; a later run deals with the rest.\n";
    }
    if (dryRun) return text + dryRunText(summary) + "\n";
    // The driver's message may quote a folder name; only the summary's own line breaks stay.
    RunSummary shown = summary;
    shown.firstError = escapedText(summary.firstError);
    text += withTerminalLineBreaks(shown.text());
    return text + "\n";
}

std::string summaryJson(const RunSummary& summary, bool dryRun, bool listNewItems, double seconds) {
    nlohmann::ordered_json object = {
        {"total", summary.total},
        {"added", summary.added},
        {"skipped", summary.skipped},
        {"failed", summary.failed},
        {"firstError", summary.firstError},
        {"seconds", std::round(seconds * 1000.0) / 1000.0},
        {"interrupted", summary.interrupted},
        {"dryRun", dryRun},
    };
    if (summary.uncertain > 0) object["uncertain"] = summary.uncertain;
    if (!summary.runError.empty()) object["runError"] = summary.runError;
    if (!summary.itemsWithoutFiles.empty()) object["emptyFolders"] = summary.itemsWithoutFiles;
    if (dryRun) {
        object["new"] = summary.newItems.size();
        if (listNewItems) object["newItems"] = summary.newItems;
    }
    // Driver messages and folder names are bytes of unknown encoding.
    return jsonForTerminal(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
           "\n";
}

std::string failureJson(int exitStatus, const std::string& error) {
    const nlohmann::ordered_json object = {{"exitStatus", exitStatus}, {"error", error}};
    return jsonForTerminal(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
           "\n";
}

int exitStatusOf(const RunSummary& summary) {
    // Refused items need someone to look at them, a stop was asked for: the failures win, and the
    // summary's interrupted line still tells of the stop. A signal that comes after the last batch
    // cut nothing short, so only the summary decides.
    if (summary.hasFailures()) return kSomeNotAdded;
    return summary.interrupted ? kInterrupted : kAllConverted;
}

}  // namespace varnel::convert::cli
