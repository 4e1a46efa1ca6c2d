/*
 * Carries a comparison or update from its options to an exit status. The item tree is checked
 * first, then runSync does the work while reporting to a progress display, and the resulting
 * summary decides both the status and the text. The display lives in a block of its own, so it is
 * gone before the summary is written.
 */
#include "sync_command.hpp"

#include <chrono>
#include <exception>
#include <optional>

#include "diagnostics.hpp"
#include "run_report.hpp"
#include "settings/mod_mysql.hpp"
#include "settings/printable_text.hpp"
#include "start_failure.hpp"
#include "sync/tree_sync.hpp"
#include "sync_report.hpp"
#include "terminal_progress.hpp"

namespace varnel::convert::cli {
namespace {

// Without --update the mode is diff, whatever dryRun says.
SyncMode modeOf(const CommandOptions& options) {
    if (!options.update) return SyncMode::diff;
    return options.dryRun ? SyncMode::updateDryRun : SyncMode::update;
}

}  // namespace

int runSyncCommand(const CommandOptions& options, const TerminalInfo& terminal,
                   const std::atomic<bool>& stopRequested, std::ostream& out, std::ostream& err) {
    const auto start = std::chrono::steady_clock::now();
    const SyncMode mode = modeOf(options);
    // A value here means the refusal has already been reported; only the status is left to pass
    // on.
    if (const std::optional<int> refused = refuseTreeStart(options, out, err)) return *refused;

    SyncSummary summary;
    {
        TerminalProgress progress(chooseProgressStyle(options, terminal.stderrIsTerminal), err,
                                  terminal.width);
        SyncOptions syncOptions{options.update, options.dryRun, &stopRequested};
        try {
            summary = runSync(options.itemsFolder, options.settingsFile, progress, syncOptions);
        } catch (...) {
            // Ends the progress output before the failure lines follow on the same stream. The
            // next call rethrows the current exception, so it has to stay inside this handler.
            progress.finish();
            return cannotStartForCurrentException(options, out, err);
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Needed before any output, as the quiet branch below depends on it.
    const int status = syncExitStatusOf(summary, mode);
    if (options.json) {
        out << syncSummaryJson(summary, mode, seconds);
    } else if (!options.quiet) {
        out << findingsText(summary) << syncSummaryText(summary, mode);
    } else if (status != kAllConverted && status != kNotInStep) {
        // With --quiet, being in step or not is told by the status alone; failures and
        // interruptions still get their summary, on standard error.
        err << syncSummaryText(summary, mode);
    }
    // Flushed first, so that on a shared terminal the warnings come after the summary.
    out.flush();
    if (const std::string warning = itemsWithoutFilesText(summary.itemsWithoutFiles);
        !warning.empty()) {
        err << kPrefix << warning << '\n';
    }
    if (!summary.runError.empty())
        err << kPrefix << "the comparison ended early on an unexpected error: "
            << escapedText(summary.runError) << '\n';
    return status;
}

}  // namespace varnel::convert::cli
