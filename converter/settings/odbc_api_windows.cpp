/*
 * Does the ODBC work through the wide functions: UTF-8 text is widened on the way in, and driver
 * names and diagnostics are narrowed on the way out. A failed prepare or driverConnect leaves its
 * cause on the handle, and firstDiagnostic must read it before another ODBC call on that handle
 * clears it. The remaining functions list the registered drivers and word, by the bitness of this
 * build, where they are registered and how to add one.
 */
#include <algorithm>

#include "odbc_api.hpp"
#include "wide_text.hpp"

namespace varnel::settings::odbc {

// The wide entry points only: some driver managers (Wine's bridge among them) lack the narrow
// SQLDriverConnect, and the wide ones carry any character of the paths and names.

SQLRETURN prepare(SQLHSTMT statement, std::string_view text) {
    std::wstring wide = widen(text);
    // The length counts wide characters, not bytes, and not the UTF-8 bytes of `text`, which may
    // be more.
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
    // Both sides count characters without bytes entering into it: a message of 600 overflows the
    // 512 here and is fetched again into 601, the terminator included.
    if (rc == SQL_SUCCESS_WITH_INFO && static_cast<std::size_t>(length) >= message.size()) {
        message.assign(static_cast<std::size_t>(length) + 1, L'\0');
        rc = SQLGetDiagRecW(handleType, handle, 1, state, &native,
                            reinterpret_cast<SQLWCHAR*>(message.data()),
                            static_cast<SQLSMALLINT>(message.size()), &length);
    }
    // Covers a handle without any record too, for which the call returns SQL_NO_DATA.
    if (!SQL_SUCCEEDED(rc)) return std::nullopt;
    message.resize(std::min(message.size(), static_cast<std::size_t>(length)));
    return Diagnostic{narrow(reinterpret_cast<const wchar_t*>(state)), static_cast<int>(native),
                      narrow(message)};
}

std::optional<std::vector<std::string>> registeredDrivers(SQLHENV environment) {
    std::vector<std::string> names;
    SQLWCHAR name[512];
    SQLSMALLINT length = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        // The buffer size is 512 characters; sizeof would give the bytes and let the driver
        // manager write past the end.
        const SQLRETURN rc =
            SQLDriversW(environment, direction, name, static_cast<SQLSMALLINT>(std::size(name)),
                        &length, nullptr, 0, nullptr);
        if (rc == SQL_NO_DATA) return names;
        if (!SQL_SUCCEEDED(rc)) return std::nullopt;
        // `length` is that of the whole name even when it was cut, so it is held to the 511
        // characters that can be there.
        const std::size_t units =
            std::min<std::size_t>(static_cast<std::size_t>(length), std::size(name) - 1);
        names.push_back(narrow(std::wstring(reinterpret_cast<const wchar_t*>(name), units)));
        direction = SQL_FETCH_NEXT;
    }
}

// A program sees the drivers of its own registry view: a 32-bit one only the 32-bit drivers.
std::string_view registeredDriversScope() {
    if constexpr (sizeof(void*) == 8) return "for 64-bit programs";
    return "for 32-bit programs (this 32-bit program sees no 64-bit driver)";
}

// The name goes unused, as the script to run is the same for whatever name is asked for.
std::string registrationStep(std::string_view, bool installed) {
    // A program can load only drivers of its own bitness, so the step names the one to install.
    constexpr std::string_view kBits = sizeof(void*) == 8 ? "64-bit" : "32-bit";
    const std::string run =
        "run register-odbc-driver.cmd from this program's zip as administrator.";
    if (installed) return "To register one under that name, " + run;
    return "Install MariaDB Connector/ODBC or MySQL Connector/ODBC (" + std::string(kBits) +
           "), then " + run;
}

}  // namespace varnel::settings::odbc
