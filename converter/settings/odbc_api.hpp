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

}  // namespace varnel::settings::odbc
