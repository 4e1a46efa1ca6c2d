#include <algorithm>

#include "odbc_api.hpp"
#include "wide_text.hpp"

namespace varnel::settings::odbc {

// The wide entry points only: some driver managers (Wine's bridge among them) lack the narrow
// SQLDriverConnect, and the wide ones carry any character of the paths and names.

SQLRETURN prepare(SQLHSTMT statement, std::string_view text) {
    std::wstring wide = widen(text);
    return SQLPrepareW(statement, reinterpret_cast<SQLWCHAR*>(wide.data()),
                       static_cast<SQLINTEGER>(wide.size()));
}

SQLRETURN driverConnect(SQLHDBC connection, std::string_view text) {
    std::wstring wide = widen(text);
    return SQLDriverConnectW(connection, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                             static_cast<SQLSMALLINT>(wide.size()), nullptr, 0, nullptr,
                             SQL_DRIVER_NOPROMPT);
}

std::optional<Diagnostic> firstDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::wstring message(512, L'\0');
    SQLRETURN rc = SQLGetDiagRecW(handleType, handle, 1, state, &native,
                                  reinterpret_cast<SQLWCHAR*>(message.data()),
                                  static_cast<SQLSMALLINT>(message.size()), &length);
    if (rc == SQL_SUCCESS_WITH_INFO && static_cast<std::size_t>(length) >= message.size()) {
        message.assign(static_cast<std::size_t>(length) + 1, L'\0');
        rc = SQLGetDiagRecW(handleType, handle, 1, state, &native,
                            reinterpret_cast<SQLWCHAR*>(message.data()),
                            static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) return std::nullopt;
    message.resize(std::min(message.size(), static_cast<std::size_t>(length)));
    return Diagnostic{narrow(reinterpret_cast<const wchar_t*>(state)), static_cast<int>(native),
                      narrow(message)};
}

}  // namespace varnel::settings::odbc
