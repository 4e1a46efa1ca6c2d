#include "start_failure.hpp"

#include <exception>

#include "conversion_run.hpp"
#include "diagnostics.hpp"
#include "export_folder.hpp"
#include "printable_text.hpp"
#include "run_report.hpp"
#include "settings/mod_mysql.hpp"

namespace varnel::convert::cli {

int cannotStart(const CommandOptions& options, int status, const std::string& message,
                std::ostream& out, std::ostream& err) {
    // Paths, names and driver messages in it come from outside.
    err << kPrefix << escapedText(message) << '\n' << std::flush;
    if (options.json) out << failureJson(status, message) << std::flush;
    return status;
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
        return cannotStart(
            options, kDatabaseUnreachable,
            connectionFailureText(options.settingsFile,
                                  settings::readConnectionSettings(options.settingsFile),
                                  error.what(), error.driverSetUp()),
            out, err);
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
