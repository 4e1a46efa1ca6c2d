// The ODBC interface, and the calls that pass text in the form each platform's driver manager
// takes: the narrow entry points with UTF-8 on POSIX (unixODBC), the wide ones on Windows.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::settings::odbc {

/// SQLPrepare with the statement text `text` (UTF-8).
SQLRETURN prepare(SQLHSTMT statement, std::string_view text);

/// SQLDriverConnect without a prompt, with the connection text `text` (UTF-8).
SQLRETURN driverConnect(SQLHDBC connection, std::string_view text);

/// One diagnostic record: its SQLSTATE, the server's error number and the message in UTF-8.
struct Diagnostic {
    std::string sqlState;
    int nativeCode = 0;
    std::string message;
};

/// The first diagnostic record of `handle`, whole however long its message; empty when the
/// driver manager has none.
std::optional<Diagnostic> firstDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle);

/// The names of the drivers that the driver manager of `environment` has registered
/// (SQLDrivers), in its order; on Windows only those of this program's bitness. Nothing when
/// the driver manager cannot list them.
std::optional<std::vector<std::string>> registeredDrivers(SQLHENV environment);

/// Whose drivers registeredDrivers() lists, as words after "drivers registered": the programs of
/// this one's bitness on Windows, the driver manager's file on POSIX.
std::string_view registeredDriversScope();

/// The step that registers an installed driver under the name `name`, as a sentence; when
/// `installed` is false, it starts with installing one.
std::string registrationStep(std::string_view name, bool installed);

}  // namespace varnel::settings::odbc
