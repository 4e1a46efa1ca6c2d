#include <algorithm>

#include "odbc_api.hpp"

namespace varnel::settings::odbc {

SQLRETURN prepare(SQLHSTMT statement, std::string_view text) {
    std::string owned(text);
    return SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(owned.data()),
                      static_cast<SQLINTEGER>(owned.size()));
}

SQLRETURN driverConnect(SQLHDBC connection, std::string_view text) {
    std::string owned(text);
    return SQLDriverConnect(connection, nullptr, reinterpret_cast<SQLCHAR*>(owned.data()),
                            static_cast<SQLSMALLINT>(owned.size()), nullptr, 0, nullptr,
                            SQL_DRIVER_NOPROMPT);
}

std::optional<Diagnostic> firstDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::string message(512, '\0');
    SQLRETURN rc = SQLGetDiagRec(handleType, handle, 1, state, &native,
                                 reinterpret_cast<SQLCHAR*>(message.data()),
                                 static_cast<SQLSMALLINT>(message.size()), &length);
    if (rc == SQL_SUCCESS_WITH_INFO && static_cast<std::size_t>(length) >= message.size()) {
        message.assign(static_cast<std::size_t>(length) + 1, '\0');
        rc = SQLGetDiagRec(handleType, handle, 1, state, &native,
                           reinterpret_cast<SQLCHAR*>(message.data()),
                           static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) return std::nullopt;
    message.resize(std::min(message.size(), static_cast<std::size_t>(length)));
    return Diagnostic{reinterpret_cast<const char*>(state), static_cast<int>(native), message};
}

}  // namespace varnel::settings::odbc
