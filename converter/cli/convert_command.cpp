#include "convert_command.hpp"

#include <chrono>
#include <exception>

#include "conversion_run.hpp"
#include "run_report.hpp"
#include "settings/mod_mysql.hpp"
#include "terminal_progress.hpp"

namespace varnel::convert::cli {

int runConvertCommand(const CommandOptions& options, const TerminalInfo& terminal,
                      const std::atomic<bool>& stopRequested, std::ostream& out,
                      std::ostream& err) {
    const auto start = std::chrono::steady_clock::now();
    RunSummary summary;
    {
        TerminalProgress progress(chooseProgressStyle(options, terminal.stderrIsTerminal), err,
                                  terminal.width);
        try {
            summary = runConversion(options.itemsFolder, options.settingsFile, progress,
                                    RunOptions{options.dryRun, &stopRequested});
        } catch (const PreparationError& error) {
            err << "varnel-convert: " << error.what() << '\n';
            return kFolderUnlistable;
        } catch (const settings::DatabaseError& error) {
            // The driver's message never holds the password.
            err << "varnel-convert: the connection to the MySQL database failed: " << error.what()
                << '\n';
            return kDatabaseUnreachable;
        } catch (const std::exception& error) {
            err << "varnel-convert: " << error.what() << '\n';
            return kDatabaseUnreachable;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int status = exitStatusOf(summary);

    if (options.listNewItems && !options.json) {  // the JSON summary holds them
        for (const std::string& name : summary.newItems) out << name << '\n';
    }
    if (options.json) {
        out << summaryJson(summary, options.dryRun, options.listNewItems, seconds);
    } else if (!options.quiet) {
        out << summaryText(summary, options.dryRun);
    } else if (status != kAllConverted) {
        err << summaryText(summary, options.dryRun);
    }
    out.flush();
    if (!summary.runError.empty()) {
        err << "varnel-convert: the run ended early on an unexpected error: " << summary.runError
            << '\n';
    }
    return status;
}

}  // namespace varnel::convert::cli
