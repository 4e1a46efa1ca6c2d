// The converter's one database connection (ODBC) and the statements run through it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::settings {

/// The name under which the converter asks the driver manager for its ODBC driver.
inline constexpr std::string_view kDriverName = "MySQL ODBC 3.51 Driver";

/// A failure reported by the ODBC driver manager or driver. what() is the driver's message; it
/// never holds the password.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(std::string sqlState, int nativeCode, const std::string& driverMessage,
                  std::string driverSetUp = {});
    const std::string& sqlState() const noexcept { return sqlState_; }
    int nativeCode() const noexcept { return nativeCode_; }
    /// When the driver kDriverName is not registered: that, the MySQL and MariaDB drivers that
    /// are, and the step that registers one under that name (sentences); otherwise "".
    const std::string& driverSetUp() const noexcept { return driverSetUp_; }

private:
    std::string sqlState_;
    int nativeCode_;
    std::string driverSetUp_;
};

/// The driverSetUp() text for a driver manager whose MySQL and MariaDB drivers are
/// `mysqlDrivers`, registered `scope` ("for 64-bit programs"), and the step `step`.
std::string unregisteredDriverText(const std::vector<std::string>& mysqlDrivers,
                                   std::string_view scope, std::string_view step);

/// The five values of section "SQL" of the settings file, verbatim.
struct ConnectionSettings {
    std::string server, port, database, username, password;
};

/// The five settings read from section "SQL" of the settings file at `settingsPath` (missing
/// values are empty).
ConnectionSettings readConnectionSettings(const std::string& settingsPath);

/// The ODBC connection text for `settings` (holds the password: never show or log it).
std::string buildConnectionText(const ConnectionSettings& settings);

/// `message` with `password` replaced by "********" wherever it stands as the value of a
/// "Password=" attribute (any letter case), plain or braced; everything else stays as it is.
std::string maskPassword(std::string_view message, std::string_view password);

/// Text and title of the message box shown when the connection cannot be opened.
std::string connectionFailureMessage(std::string_view description);
/// The box's text for `error`: its driver's message, then on a line of its own any set-up text.
std::string connectionFailureMessage(const DatabaseError& error);
inline constexpr std::string_view kConnectionFailureTitle = "VarnelProject V4 ~ SQL";

/// What became of a statement that returns no rows.
struct StatementOutcome {
    bool succeeded = false;
    std::string errorMessage;     // the driver's message when not succeeded
    bool connectionLost = false;  // the connection is known dead: later statements will fail too
    /// Refused by a deadlock or a cluster's certification conflict: the server rolled the
    /// transaction back, and running it again may succeed.
    bool transactionConflict = false;
    bool warned = false;  // succeeded, but the server reported warnings (a value may be changed)
    int nativeCode = 0;   // the server's error number when not succeeded (1062: duplicate key)
    /// Refused as syntax the server does not parse or a feature it lacks (native code 1064, 1149
    /// or 1235): the same text always fails there, while another form of it may pass.
    bool notUnderstood = false;
    /// Rows that a succeeded INSERT, UPDATE or DELETE matched (the driver counts found rows, not
    /// only changed ones); 0 for other statements.
    std::int64_t rowCount = 0;
};

/// The rows of a query, every value as text (NULL as empty), or why the query failed.
struct QueryOutcome {
    StatementOutcome statement;
    std::vector<std::vector<std::string>> rows;
};

/// The calls of one connection that went to the server, counted where each is made: each is one
/// round trip at least (opening the connection takes several and counts none).
struct ServerCalls {
    std::int64_t prepared = 0;            // statement texts prepared (each once per connection)
    std::int64_t executed = 0;            // statements run, queries among them
    std::int64_t transactionsEnded = 0;   // commits and rollbacks
    std::int64_t autoCommitSwitches = 0;  // autocommit turned on or off

    std::int64_t total() const noexcept {
        return prepared + executed + transactionsEnded + autoCommitSwitches;
    }
    ServerCalls& operator+=(const ServerCalls& other) noexcept {
        prepared += other.prepared;
        executed += other.executed;
        transactionsEnded += other.transactionsEnded;
        autoCommitSwitches += other.autoCommitSwitches;
        return *this;
    }
};

/// The open connection. Each distinct statement text is prepared once and its handle reused.
class MySqlConnection {
public:
    /// Reads the settings file at `settingsPath` and opens the connection; throws DatabaseError
    /// (its message is the driver's, with the password masked) when the connection fails.
    static MySqlConnection connectMySQL(const std::string& settingsPath);

    MySqlConnection(MySqlConnection&&) noexcept;
    MySqlConnection& operator=(MySqlConnection&&) noexcept;
    ~MySqlConnection();

    /// True when `statement`, run with `values` bound to its placeholders, returns at least one
    /// row; false when it returns none or the server refuses it.
    bool recordExists(std::string_view statement, std::span<const std::string> values);

    /// Runs `statement` (no rows) with `values` bound to its placeholders.
    StatementOutcome runSQL(std::string_view statement, std::span<const std::string> values);
    /// runSQL with the values as views, for callers whose values are not strings of their own.
    StatementOutcome runSQLWithViews(std::string_view statement,
                                     std::span<const std::string_view> values);

    /// Runs `statement` with `values` bound and returns all its rows.
    QueryOutcome queryRows(std::string_view statement, std::span<const std::string> values);

    /// Switches between one transaction per statement (the default) and transactions ended only
    /// by endTransaction().
    StatementOutcome setAutoCommit(bool on);

    /// Commits (or rolls back) the open transaction.
    StatementOutcome endTransaction(bool commit);

    /// The calls made so far that went to the server, failed ones too. Read it on the thread
    /// that uses the connection, or after handing the connection back.
    const ServerCalls& serverCalls() const noexcept;

private:
    struct Impl;
    explicit MySqlConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::settings
