#include "mod_mysql.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "mod_ini.hpp"
#include "odbc_api.hpp"

namespace varnel::settings {

DatabaseError::DatabaseError(std::string sqlState, int nativeCode, const std::string& driverMessage,
                             std::string driverSetUp)
    : std::runtime_error(driverMessage),
      sqlState_(std::move(sqlState)),
      nativeCode_(nativeCode),
      driverSetUp_(std::move(driverSetUp)) {}

std::string unregisteredDriverText(const std::vector<std::string>& mysqlDrivers,
                                   std::string_view scope, std::string_view step) {
    std::string text = "The ODBC driver \"" + std::string(kDriverName) +
                       "\" is not registered. MySQL and MariaDB ODBC drivers registered " +
                       std::string(scope) + ": ";
    if (mysqlDrivers.empty()) text += "none";
    for (std::size_t i = 0; i < mysqlDrivers.size(); ++i)
        text += (i == 0 ? "\"" : ", \"") + mysqlDrivers[i] + "\"";
    return text + ". " + std::string(step);
}

ConnectionSettings readConnectionSettings(const std::string& settingsPath) {
    // Braced initialisation evaluates in order: the keys are read as listed.
    return ConnectionSettings{
        readINI("SQL", "server", settingsPath, ""), readINI("SQL", "port", settingsPath, ""),
        readINI("SQL", "database", settingsPath, ""), readINI("SQL", "username", settingsPath, ""),
        readINI("SQL", "password", settingsPath, "")};
}

namespace {

// A value holding ";", "{" or "}" would end its attribute early and could add attributes of
// its own; ODBC's braced form keeps it one value. Other values go in verbatim.
std::string attributeValue(std::string_view value) {
    if (value.find_first_of(";{}") == std::string_view::npos) return std::string(value);
    std::string braced = "{";
    for (const char c : value) {
        braced += c;
        if (c == '}') braced += '}';
    }
    return braced + '}';
}

}  // namespace

std::string maskPassword(std::string_view message, std::string_view password) {
    std::string masked(message);
    if (password.empty()) return masked;
    constexpr std::string_view kAttribute = "password=";
    const std::string braced = attributeValue(password);
    const auto startsAttribute = [&](std::size_t at) {
        return std::equal(kAttribute.begin(), kAttribute.end(), masked.begin() + at,
                          [](char wanted, char c) {
                              return wanted == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                          });
    };
    for (std::size_t at = 0; at + kAttribute.size() <= masked.size(); ++at) {
        if (!startsAttribute(at)) continue;
        const std::size_t value = at + kAttribute.size();
        const std::string_view rest = std::string_view(masked).substr(value);
        // The braced form first: it is the longer one when the two differ.
        for (const std::string_view form : {std::string_view(braced), password}) {
            if (rest.starts_with(form)) {
                masked.replace(value, form.size(), "********");
                break;
            }
        }
    }
    return masked;
}

std::string buildConnectionText(const ConnectionSettings& settings) {
    // The driver waits forever on a server that accepts and never answers, and it ignores
    // SQL_ATTR_LOGIN_TIMEOUT: its own timeouts give up as the original platform did.
    return "Driver={" + std::string(kDriverName) + "};Server=" + attributeValue(settings.server) +
           ";Port=" + attributeValue(settings.port) +
           ";Database=" + attributeValue(settings.database) +
           ";User=" + attributeValue(settings.username) +
           ";Password=" + attributeValue(settings.password) +
           ";Option=3;CONN_TIMEOUT=15;READ_TIMEOUT=30;WRITE_TIMEOUT=30;";
}

std::string connectionFailureMessage(std::string_view description) {
    return "Sorry, but the connection to the MySQL database failed!\r\nThe error returned was:" +
           std::string(description) +
           "\r\n\r\nUse the wizard in VarnelProject V4 to setup your connection tot the MySQL "
           "database.";
}

std::string connectionFailureMessage(const DatabaseError& error) {
    if (error.driverSetUp().empty()) return connectionFailureMessage(error.what());
    return connectionFailureMessage(std::string(error.what()) + "\r\n" + error.driverSetUp());
}

namespace {

// Owner of one ODBC handle of kind `Type`.
template <SQLSMALLINT Type>
class OdbcHandle {
public:
    OdbcHandle() = default;
    explicit OdbcHandle(SQLHANDLE handle) : handle_(handle) {}
    OdbcHandle(OdbcHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OdbcHandle& operator=(OdbcHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~OdbcHandle() {
        if (handle_) SQLFreeHandle(Type, handle_);
    }
    SQLHANDLE get() const { return handle_; }

private:
    SQLHANDLE handle_ = nullptr;
};

// The driver manager reads its configuration files through buffers that every thread shares
// while it sets up or ends a connection, so connections are set up and ended one at a time.
std::mutex& connectionSetUpMutex() {
    static std::mutex mutex;
    return mutex;
}

using EnvironmentHandle = OdbcHandle<SQL_HANDLE_ENV>;
using ConnectionHandle = OdbcHandle<SQL_HANDLE_DBC>;
using StatementHandle = OdbcHandle<SQL_HANDLE_STMT>;

// The first diagnostic record of `handle`, as the driver manager reports it.
DatabaseError diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    const std::optional<odbc::Diagnostic> record = odbc::firstDiagnostic(type, handle);
    if (!record) return DatabaseError("", 0, "");
    return DatabaseError(record->sqlState, record->nativeCode, record->message);
}

// The driver's message with the password masked where it stands as the value of a
// "Password=" attribute, plain or braced as the connection text writes it.
DatabaseError withoutPassword(const DatabaseError& error, std::string_view password) {
    return DatabaseError(error.sqlState(), error.nativeCode(),
                         maskPassword(error.what(), password));
}

// Driver names are matched as Windows' driver manager matches them: in any letter case.
std::string lowered(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

bool namesMySqlDriver(std::string_view name) {
    const std::string lower = lowered(name);
    return lower.find("mysql") != std::string::npos || lower.find("mariadb") != std::string::npos;
}

// `failure` of a connect in `environment`, with the set-up text when the converter's driver is
// not registered: the Windows driver manager says so (IM002), unixODBC only that it cannot
// load a library of that name, so the driver list decides.
DatabaseError withDriverSetUp(const DatabaseError& failure, SQLHENV environment) {
    const std::optional<std::vector<std::string>> drivers = odbc::registeredDrivers(environment);
    const bool registered =
        drivers && std::any_of(drivers->begin(), drivers->end(), [](const std::string& name) {
            return lowered(name) == lowered(kDriverName);
        });
    if (registered || (!drivers && failure.sqlState() != "IM002")) return failure;
    std::vector<std::string> mysqlDrivers;
    if (drivers)
        std::copy_if(drivers->begin(), drivers->end(), std::back_inserter(mysqlDrivers),
                     namesMySqlDriver);
    return DatabaseError(
        failure.sqlState(), failure.nativeCode(), failure.what(),
        unregisteredDriverText(mysqlDrivers, odbc::registeredDriversScope(),
                               odbc::registrationStep(kDriverName, !mysqlDrivers.empty())));
}

// Failures after which the connection is gone: SQLSTATE class 08 (connection exception), or the
// client's "server has gone away" / "lost connection" family.
bool meansConnectionLost(const DatabaseError& error) {
    switch (error.nativeCode()) {
        case 2006:  // server has gone away
        case 2013:  // lost connection during query
        case 2055:  // lost connection at reading or writing
        case 1927:  // connection was killed
            return true;
        default:
            return error.sqlState().starts_with("08");
    }
}

// Failures that roll the whole transaction back and may pass when it runs again: a deadlock
// (1213), or the serialization failure class 40001 that cluster nodes report for a
// certification conflict.
bool meansTransactionConflict(const DatabaseError& error) {
    return error.nativeCode() == 1213 || error.sqlState() == "40001";
}

StatementOutcome succeededOutcome() {
    StatementOutcome outcome;
    outcome.succeeded = true;
    return outcome;
}

// Failures of the statement's text itself: a parse error (1064, 1149) or "not supported yet"
// (1235). Their SQLSTATE 42000 alone would be too wide: it also stands for denied access.
bool meansNotUnderstood(const DatabaseError& error) {
    switch (error.nativeCode()) {
        case 1064:  // ER_PARSE_ERROR
        case 1149:  // ER_SYNTAX_ERROR
        case 1235:  // ER_NOT_SUPPORTED_YET
            return true;
        default:
            return false;
    }
}

StatementOutcome failedOutcome(const DatabaseError& failure) {
    StatementOutcome outcome;
    outcome.errorMessage = failure.what();
    outcome.connectionLost = meansConnectionLost(failure);
    outcome.transactionConflict = meansTransactionConflict(failure);
    outcome.nativeCode = failure.nativeCode();
    outcome.notUnderstood = meansNotUnderstood(failure);
    return outcome;
}

// Column `column` of the current row as text; NULL gives the empty text.
bool fetchText(SQLHSTMT statement, SQLUSMALLINT column, std::string& text) {
    text.clear();
    char buffer[256];
    for (;;) {
        SQLLEN length = 0;
        const SQLRETURN rc =
            SQLGetData(statement, column, SQL_C_CHAR, buffer, sizeof buffer, &length);
        if (rc == SQL_NO_DATA || length == SQL_NULL_DATA) return true;
        if (!SQL_SUCCEEDED(rc)) return false;
        // A truncated part fills the buffer but its terminating zero.
        const bool truncated =
            length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof buffer);
        text.append(buffer, truncated ? sizeof buffer - 1 : static_cast<std::size_t>(length));
        if (!truncated) return true;
    }
}

}  // namespace

// A prepared statement and the buffers its parameters stay bound to. Binding is a driver call
// per parameter, and a multi-row insert has over a thousand of them: a parameter is bound again
// only when its value outgrew its buffer; otherwise a call copies the values into the buffers.
class PreparedStatement {
public:
    explicit PreparedStatement(StatementHandle handle) : handle_(std::move(handle)) {}
    SQLHSTMT get() const { return handle_.get(); }

    // Copies `values` into the buffers of the statement's placeholders, in order; false when the
    // driver refused a binding.
    bool bind(std::span<const std::string_view> values) {
        if (parameters_.size() != values.size()) {
            // The driver keeps the addresses of the buffers and lengths: none may stay bound to
            // what goes, and they are laid out once for this count.
            unbind();
            parameters_ = std::vector<Parameter>(values.size());
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            Parameter& parameter = parameters_[i];
            parameter.buffer.assign(values[i]);
            parameter.length = static_cast<SQLLEN>(values[i].size());
            const SQLULEN room = parameter.buffer.capacity();
            if (parameter.boundAt == parameter.buffer.data() && parameter.boundRoom == room)
                continue;
            const SQLRETURN rc =
                SQLBindParameter(handle_.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                 SQL_C_CHAR, SQL_VARCHAR, room, 0, parameter.buffer.data(),
                                 static_cast<SQLLEN>(room), &parameter.length);
            if (!SQL_SUCCEEDED(rc)) {
                unbind();  // bound afresh by the next call
                return false;
            }
            parameter.boundAt = parameter.buffer.data();
            parameter.boundRoom = room;
        }
        return true;
    }

private:
    void unbind() {
        SQLFreeStmt(handle_.get(), SQL_RESET_PARAMS);
        parameters_.clear();
    }

    struct Parameter {
        // A short value stays inside the string itself: a statement of many rows touches little
        // memory besides its values.
        std::string buffer;
        SQLLEN length = 0;
        const char* boundAt = nullptr;
        SQLULEN boundRoom = 0;
    };
    StatementHandle handle_;
    std::vector<Parameter> parameters_;
};

struct MySqlConnection::Impl {
    EnvironmentHandle environment;
    ConnectionHandle connection;
    bool connected = false;
    ServerCalls calls;
    // One prepared statement per statement text, reused for every later call with that text.
    std::map<std::string, PreparedStatement, std::less<>> statements;

    ~Impl() {
        const std::lock_guard lock(connectionSetUpMutex());
        statements.clear();
        if (connected) SQLDisconnect(connection.get());
        connection = ConnectionHandle();
        environment = EnvironmentHandle();
    }

    // The prepared statement for `text` with `values` bound, or the reason it cannot run.
    SQLHSTMT bound(std::string_view text, std::span<const std::string_view> values,
                   DatabaseError& failure);
    // Closes any open cursor, so the handle is ready for the next call.
    static void release(SQLHSTMT statement) { SQLFreeStmt(statement, SQL_CLOSE); }
};

SQLHSTMT MySqlConnection::Impl::bound(std::string_view text,
                                      std::span<const std::string_view> values,
                                      DatabaseError& failure) {
    auto found = statements.find(text);
    if (found == statements.end()) {
        SQLHANDLE raw = nullptr;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection.get(), &raw))) {
            failure = diagnostic(SQL_HANDLE_DBC, connection.get());
            return SQL_NULL_HSTMT;
        }
        StatementHandle statement(raw);
        ++calls.prepared;
        if (!SQL_SUCCEEDED(odbc::prepare(raw, text))) {
            failure = diagnostic(SQL_HANDLE_STMT, raw);
            return SQL_NULL_HSTMT;
        }
        found =
            statements.emplace(std::string(text), PreparedStatement(std::move(statement))).first;
    }
    PreparedStatement& prepared = found->second;
    // Values go as UTF-8 (SQL_C_CHAR): the driver's UTF-16 path corrupts units whose low byte
    // is 0xD8 to 0xDB, such as "Ø".
    if (!prepared.bind(values)) {
        failure = diagnostic(SQL_HANDLE_STMT, prepared.get());
        return SQL_NULL_HSTMT;
    }
    return prepared.get();
}

namespace {

// `values` as views, for the calls that take whole strings.
std::vector<std::string_view> viewsOf(std::span<const std::string> values) {
    return std::vector<std::string_view>(values.begin(), values.end());
}

}  // namespace

MySqlConnection MySqlConnection::connectMySQL(const std::string& settingsPath) {
    const ConnectionSettings settings = readConnectionSettings(settingsPath);
    auto impl = std::make_unique<Impl>();
    // Released before `impl` on a throw: its destructor takes the lock too.
    const std::lock_guard lock(connectionSetUpMutex());

    SQLHANDLE raw = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &raw)))
        throw DatabaseError("", 0, "the ODBC driver manager could not be started");
    impl->environment = EnvironmentHandle(raw);
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(raw, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
        throw diagnostic(SQL_HANDLE_ENV, raw);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, impl->environment.get(), &raw)))
        throw diagnostic(SQL_HANDLE_ENV, impl->environment.get());
    impl->connection = ConnectionHandle(raw);

    const SQLRETURN rc = odbc::driverConnect(raw, buildConnectionText(settings));
    if (!SQL_SUCCEEDED(rc))
        throw withDriverSetUp(withoutPassword(diagnostic(SQL_HANDLE_DBC, raw), settings.password),
                              impl->environment.get());
    impl->connected = true;
    return MySqlConnection(std::move(impl));
}

MySqlConnection::MySqlConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MySqlConnection::MySqlConnection(MySqlConnection&&) noexcept = default;
MySqlConnection& MySqlConnection::operator=(MySqlConnection&&) noexcept = default;
MySqlConnection::~MySqlConnection() = default;

bool MySqlConnection::recordExists(std::string_view statement,
                                   std::span<const std::string> values) {
    const std::vector<std::string_view> views = viewsOf(values);
    DatabaseError failure("", 0, "");
    const SQLHSTMT handle = impl_->bound(statement, views, failure);
    if (handle == SQL_NULL_HSTMT) return false;
    bool exists = false;
    ++impl_->calls.executed;
    if (SQL_SUCCEEDED(SQLExecute(handle))) {
        // A failed fetch counts as a row, as a failed end-of-rows test did on the original
        // platform: the item is then left alone rather than inserted twice.
        exists = SQLFetch(handle) != SQL_NO_DATA;
    }
    Impl::release(handle);
    return exists;
}

StatementOutcome MySqlConnection::runSQL(std::string_view statement,
                                         std::span<const std::string> values) {
    return runSQLWithViews(statement, viewsOf(values));
}

StatementOutcome MySqlConnection::runSQLWithViews(std::string_view statement,
                                                  std::span<const std::string_view> values) {
    DatabaseError failure("", 0, "");
    SQLHSTMT handle = impl_->bound(statement, values, failure);
    if (handle != SQL_NULL_HSTMT) {
        ++impl_->calls.executed;
        const SQLRETURN rc = SQLExecute(handle);
        if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) {
            SQLLEN rows = 0;
            if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(SQLRowCount(handle, &rows)) || rows < 0)
                rows = 0;
            Impl::release(handle);
            StatementOutcome outcome = succeededOutcome();
            outcome.warned = rc == SQL_SUCCESS_WITH_INFO;
            outcome.rowCount = static_cast<std::int64_t>(rows);
            return outcome;
        }
        failure = diagnostic(SQL_HANDLE_STMT, handle);
        Impl::release(handle);
    }
    return failedOutcome(failure);
}

QueryOutcome MySqlConnection::queryRows(std::string_view statement,
                                        std::span<const std::string> values) {
    const std::vector<std::string_view> views = viewsOf(values);
    DatabaseError failure("", 0, "");
    SQLHSTMT handle = impl_->bound(statement, views, failure);
    if (handle == SQL_NULL_HSTMT) return QueryOutcome{failedOutcome(failure), {}};
    QueryOutcome outcome;
    SQLSMALLINT columns = 0;
    ++impl_->calls.executed;
    bool ok =
        SQL_SUCCEEDED(SQLExecute(handle)) && SQL_SUCCEEDED(SQLNumResultCols(handle, &columns));
    SQLRETURN fetched = SQL_NO_DATA;
    while (ok && SQL_SUCCEEDED(fetched = SQLFetch(handle))) {
        std::vector<std::string>& row =
            outcome.rows.emplace_back(static_cast<std::size_t>(columns));
        for (SQLUSMALLINT column = 1; ok && column <= columns; ++column)
            ok = fetchText(handle, column, row[column - 1u]);
    }
    ok = ok && fetched == SQL_NO_DATA;
    if (ok) {
        outcome.statement.succeeded = true;
    } else {
        outcome = QueryOutcome{failedOutcome(diagnostic(SQL_HANDLE_STMT, handle)), {}};
    }
    Impl::release(handle);
    return outcome;
}

StatementOutcome MySqlConnection::setAutoCommit(bool on) {
    ++impl_->calls.autoCommitSwitches;
    const SQLRETURN rc = SQLSetConnectAttr(impl_->connection.get(), SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(
                                               on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                           0);
    if (SQL_SUCCEEDED(rc)) return succeededOutcome();
    return failedOutcome(diagnostic(SQL_HANDLE_DBC, impl_->connection.get()));
}

StatementOutcome MySqlConnection::endTransaction(bool commit) {
    ++impl_->calls.transactionsEnded;
    const SQLRETURN rc =
        SQLEndTran(SQL_HANDLE_DBC, impl_->connection.get(), commit ? SQL_COMMIT : SQL_ROLLBACK);
    if (SQL_SUCCEEDED(rc)) return succeededOutcome();
    return failedOutcome(diagnostic(SQL_HANDLE_DBC, impl_->connection.get()));
}

const ServerCalls& MySqlConnection::serverCalls() const noexcept {
    return impl_->calls;
}

}  // namespace varnel::settings
