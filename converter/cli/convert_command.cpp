/*
 * Carries one run from parsed options to exit status: an export or a sync is handed on to its own
 * command, and a plain conversion is done here. That goes through the refusal checks, the
 * conversion under a progress display, and then the new names, the summary and the warnings. The
 * exit status is taken from the summary before the printing, because a quiet run prints its
 * summary only when the status is not kAllConverted.
 */
#include "convert_command.hpp"

#include <chrono>
#include <exception>
#include <optional>

#include "diagnostics.hpp"
#include "export_command.hpp"
#include "run/conversion_run.hpp"
#include "run_report.hpp"
#include "settings/mod_mysql.hpp"
#include "settings/printable_text.hpp"
#include "start_failure.hpp"
#include "sync_command.hpp"
#include "terminal_progress.hpp"

namespace varnel::convert::cli {

int runConvertCommand(const CommandOptions& options, const TerminalInfo& terminal,
                      const std::atomic<bool>& stopRequested, std::ostream& out,
                      std::ostream& err) {
    if (!options.exportFolder.empty())
        return runExportCommand(options, terminal, stopRequested, out, err);
    if (options.diff || options.update)
        return runSyncCommand(options, terminal, stopRequested, out, err);
    // Started before the checks, so that the reported seconds include them.
    const auto start = std::chrono::steady_clock::now();
    if (const std::optional<int> refused = refuseTreeStart(options, out, err)) return *refused;

    RunSummary summary;
    {
        TerminalProgress progress(chooseProgressStyle(options, terminal.stderrIsTerminal), err,
                                  terminal.width);
        RunOptions runOptions{options.dryRun, &stopRequested};
        runOptions.requireTargetTable = true;
        try {
            summary =
                runConversion(options.itemsFolder, options.settingsFile, progress, runOptions);
        } catch (...) {
            // The display has to end before the error text is written; its destructor would run
            // only after the return expression was evaluated. The call below belongs inside the
            // catch block, as it works on the exception being handled.
            progress.finish();
            return cannotStartForCurrentException(options, out, err);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int status = exitStatusOf(summary);

    if (options.listNewItems && !options.json) {  // the JSON summary holds them
        for (const std::string& name : summary.newItems) out << nameText(name) << '\n';
    }
    if (options.json) {
        out << summaryJson(summary, options.dryRun, options.listNewItems, seconds);
    } else if (!options.quiet) {
        out << summaryText(summary, options.dryRun);
    } else if (status != kAllConverted) {
        err << summaryText(summary, options.dryRun);
    }
    // Pushes the summary out ahead of the warnings, so that they keep this order when both streams
    // share a terminal.
    out.flush();
    if (const std::string warning = itemsWithoutFilesText(summary.itemsWithoutFiles);
        !warning.empty()) {
        err << kPrefix << warning << '\n';
    }
    if (!summary.runError.empty()) {
        err << kPrefix
            << "the run ended early on an unexpected error: " << escapedText(summary.runError)
            << '\n';
    }
    // The warnings above do not change the status.
    return status;
}

}  // namespace varnel::convert::cli
