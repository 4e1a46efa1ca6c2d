/*
 * Talks to the ODBC driver manager through its narrow functions and words the unixODBC driver
 * registry for messages. prepare and driverConnect return the bare result code; the cause stays on
 * the handle, where firstDiagnostic must fetch it before another ODBC call on that handle clears
 * it. registeredDrivers lists what is registered, and the two text functions name the registry and
 * the step that adds a driver to it.
 */
#include <algorithm>

#include "odbc_api.hpp"

namespace varnel::settings::odbc {

SQLRETURN prepare(SQLHSTMT statement, std::string_view text) {
    // ODBC takes a non-const pointer, which a view cannot give, hence the copy; the length goes
    // along, so no terminator is relied on.
    std::string owned(text);
    return SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(owned.data()),
                      static_cast<SQLINTEGER>(owned.size()));
}

SQLRETURN driverConnect(SQLHDBC connection, std::string_view text) {
    std::string owned(text);
    // Without a window and with NOPROMPT, an incomplete connection string fails instead of opening
    // a dialog.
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
    // `length` leaves out the terminator: a message of 600 does not fit in 512, so the second call
    // gets 601.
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

std::optional<std::vector<std::string>> registeredDrivers(SQLHENV environment) {
    std::vector<std::string> names;
    SQLCHAR name[512];
    SQLSMALLINT length = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        const SQLRETURN rc =
            SQLDrivers(environment, direction, name, sizeof name, &length, nullptr, 0, nullptr);
        // The regular end of the list; an empty registry thus gives an empty vector, while nullopt
        // means that listing failed.
        if (rc == SQL_NO_DATA) return names;
        if (!SQL_SUCCEEDED(rc)) return std::nullopt;
        // A name cut short still reports its full length, so at most the 511 characters before the
        // terminator are taken.
        names.emplace_back(
            reinterpret_cast<const char*>(name),
            std::min<std::size_t>(static_cast<std::size_t>(length), sizeof name - 1));
        direction = SQL_FETCH_NEXT;
    }
}

// unixODBC serves programs of every bitness from the same odbcinst.ini.
std::string_view registeredDriversScope() {
    return "in odbcinst.ini";
}

std::string registrationStep(std::string_view name, bool installed) {
    const std::string copy =
        "copy its section in odbcinst.ini (odbcinst -j shows where) under "
        "the name [" +
        std::string(name) + "].";
    if (installed) return "To register one under that name, " + copy;
    return "Install MariaDB Connector/ODBC (Debian package odbc-mariadb), then " + copy;
}

}  // namespace varnel::settings::odbc
