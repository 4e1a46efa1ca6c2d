#include "start_failure.hpp"

#include <exception>

#include "diagnostics.hpp"
#include "export/export_folder.hpp"
#include "items/table_check.hpp"
#include "run/conversion_run.hpp"
#include "run_report.hpp"
#include "settings/mod_mysql.hpp"
#include "settings/printable_text.hpp"

namespace varnel::convert::cli {

int cannotStart(const CommandOptions& options, int status, const std::vector<std::string>& lines,
                std::ostream& out, std::ostream& err, const std::string& alreadySaid) {
    std::string error = alreadySaid;
    for (const std::string& line : lines) {
        // Paths, names and driver messages in it come from outside.
        err << kPrefix << escapedText(line) << '\n';
        error += (error.empty() ? "" : "\n") + line;
    }
    err << std::flush;
    if (options.json) out << failureJson(status, error) << std::flush;
    return status;
}

int cannotStart(const CommandOptions& options, int status, const std::string& message,
                std::ostream& out, std::ostream& err) {
    return cannotStart(options, status, std::vector<std::string>{message}, out, err);
}

std::optional<int> refuseTreeStart(const CommandOptions& options, std::ostream& out,
                                   std::ostream& err) {
    // Both defaults missing: run from elsewhere, which one line says better than two failures.
    if (const std::string problem = wrongFolderText(options.settingsFile, options.itemsFolder);
        !problem.empty())
        return cannotStart(options, kFolderUnlistable, problem, out, err);
    // The run goes on with the reader's empty defaults, as the window's does; the line says why
    // the connection that follows is likely to fail.
    if (const std::string problem = settingsFileProblem(options.settingsFile); !problem.empty())
        err << kPrefix << problem << '\n' << std::flush;
    if (hasNoSubFolder(options.itemsFolder)) {
        return cannotStart(options, kFolderUnlistable,
                           std::vector<std::string>{std::string(kNoSubFoldersMessage),
                                                    noSubFoldersText(options.itemsFolder)},
                           out, err);
    }
    if (const std::string problem = noItemInFolderText(options.itemsFolder); !problem.empty())
        return cannotStart(options, kFolderUnlistable, problem, out, err);
    return std::nullopt;
}

int cannotStartForCurrentException(const CommandOptions& options, std::ostream& out,
                                   std::ostream& err) {
    try {
        throw;
    } catch (const PreparationError& error) {
        return cannotStart(options, kFolderUnlistable, asSentence(error.what()), out, err);
    } catch (const ExportFolderError& error) {
        return cannotStart(options, kFolderUnlistable, asSentence(error.what()), out, err);
    } catch (const settings::DatabaseError& error) {
        // The driver's message never holds the password, nor does the text around it.
        const settings::ConnectionSettings tried =
            settings::readConnectionSettings(options.settingsFile);
        std::vector<std::string> lines = {
            connectionFailureText(options.settingsFile, tried, error.what(), error.driverSetUp())};
        if (std::string hint = connectionRefusedHint(tried, error.what()); !hint.empty())
            lines.push_back(std::move(hint));
        // The settings file's problem went to standard error before the run; a script reading
        // the JSON object needs it as much, since it is most often the cause.
        return cannotStart(options, kDatabaseUnreachable, lines, out, err,
                           settingsFileProblem(options.settingsFile));
    } catch (const MissingTableError& error) {
        return cannotStart(options, kDatabaseUnreachable, missingTableText(error.what()), out, err);
    } catch (const std::exception& error) {
        return cannotStart(options, kDatabaseUnreachable, asSentence(error.what()), out, err);
    } catch (...) {
        return cannotStart(options, kDatabaseUnreachable, "The run ended on an unknown error.", out,
                           err);
    }
}

}  // namespace varnel::convert::cli
