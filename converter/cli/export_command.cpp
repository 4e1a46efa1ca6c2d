/*
 * Runs an export of the table into an item tree and reports on it. runExportCommand warns of a
 * settings problem, calls exportTable under a progress display, and gets the exit status from
 * exportExitStatus. It then lists the failed rows on `err` and prints the summary, as JSON or as
 * text. The two summary functions and the status function work on the ExportSummary alone, so they
 * give the same result however the run was started.
 */
#include "export_command.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

#include "diagnostics.hpp"
#include "export/export_folder.hpp"
#include "run_report.hpp"
#include "settings/mod_mysql.hpp"
#include "settings/printable_text.hpp"
#include "start_failure.hpp"
#include "terminal_progress.hpp"

namespace varnel::convert::cli {

std::string exportSummaryText(const ExportSummary& summary, const std::string& dirText) {
    std::string text;
    if (summary.interrupted) {
        text = "Interrupted after " + std::to_string(summary.dealtWith()) + " of the " +
               std::to_string(summary.total) +
               " rows; a later export with --force writes them all.\n";
    }
    text += "Export finished, " + std::to_string(summary.written) + " of the in total " +
            std::to_string(summary.total) + " rows of the MySQL table 'furniture_template' " +
            "have been written to " + escapedText(dirText);
    if (summary.failed > 0) {
        text += ", " + std::to_string(summary.failed) +
                " could not be written. The first error:\n" + escapedText(summary.firstError());
    }
    return text + "\n";
}

std::string exportSummaryJson(const ExportSummary& summary, double seconds) {
    // Created as an array so that a run without failures prints [] rather than null.
    nlohmann::ordered_json failures = nlohmann::ordered_json::array();
    for (const ExportFailure& failure : summary.failures)
        failures.push_back({{"buyid", failure.buyid}, {"error", failure.error}});
    // ordered_json keeps the keys in the order listed here. Seconds are rounded to thousandths:
    // 1.23456 becomes 1.235. The replace handler below substitutes bytes that are not valid UTF-8,
    // where dump() would by default throw.
    const nlohmann::ordered_json object = {
        {"total", summary.total},
        {"written", summary.written},
        {"failed", summary.failed},
        {"firstError", summary.firstError()},
        {"failures", failures},
        {"seconds", std::round(seconds * 1000.0) / 1000.0},
        {"interrupted", summary.interrupted},
    };
    // buyids are table values of any kind.
    return jsonForTerminal(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) +
           "\n";
}

int exportExitStatus(const ExportSummary& summary) {
    // Failed rows outrank a stop: an interrupted export with one failure returns 3, not 130.
    if (summary.failed > 0) return kSomeNotAdded;
    return summary.interrupted ? kInterrupted : kAllConverted;
}

int runExportCommand(const CommandOptions& options, const TerminalInfo& terminal,
                     const std::atomic<bool>& stopRequested, std::ostream& out, std::ostream& err) {
    const auto start = std::chrono::steady_clock::now();
    // The problem is reported but does not end the command; exportTable still runs and may throw.
    // The flush brings the message out before the progress display starts.
    if (const std::string problem = settingsFileProblem(options.settingsFile); !problem.empty())
        err << kPrefix << problem << '\n' << std::flush;

    ExportSummary summary;
    {
        TerminalProgress progress(chooseProgressStyle(options, terminal.stderrIsTerminal), err,
                                  terminal.width);
        ExportOptions exportOptions;
        exportOptions.replaceExisting = options.force;
        exportOptions.stopRequested = &stopRequested;
        try {
            summary =
                exportTable(options.exportFolder, options.settingsFile, progress, exportOptions);
        } catch (...) {
            // Ends the display first, so that the error text does not run into a progress line.
            progress.finish();
            return cannotStartForCurrentException(options, out, err);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int status = exportExitStatus(summary);
    // Every failure on its own line, for people; the JSON summary holds them for scripts.
    if (!options.json) {
        // These lines appear under --quiet too, and the summary then follows on `err`, since a
        // failure makes the status differ from kAllConverted.
        for (const ExportFailure& failure : summary.failures)
            err << kPrefix << "item " << quotedText(failure.buyid)
                << " not written: " << escapedText(failure.error) << '\n';
    }
    if (options.json) {
        out << exportSummaryJson(summary, seconds);
    } else if (!options.quiet) {
        out << exportSummaryText(summary, options.exportFolder);
    } else if (status != kAllConverted) {
        err << exportSummaryText(summary, options.exportFolder);
    }
    out.flush();
    return status;
}

}  // namespace varnel::convert::cli
