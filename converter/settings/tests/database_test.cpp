// The converter's database connection against the sandbox MariaDB server, through the unixODBC
// driver manager and MariaDB Connector/ODBC registered as "MySQL ODBC 3.51 Driver".
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "sandbox.hpp"
#include "settings/mod_mysql.hpp"
#include "temp_folder.hpp"

namespace {

using varnel::settings::DatabaseError;
using varnel::settings::MySqlConnection;
using varnel::testing::createScratchDatabase;
using varnel::testing::queryRows;
using varnel::testing::SandboxServer;
using Rows = std::vector<std::vector<std::string>>;
using Values = std::vector<std::string>;

// Eleven columns and eleven placeholders, in the order in which itemRow lists its values; a column
// added here needs its value at the same place there.
constexpr const char* kInsert =
    "INSERT INTO furniture_template (cust, height, inroom, iss, loc, name, hsit, type, var, "
    "buyid, stack) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Shared as one text by the tests, which matters where they count prepares: a differently spelled
// lookup would be prepared anew.
constexpr const char* kLookup = "SELECT id FROM furniture_template WHERE buyid = ?";

// `name` fills both the name and the var column, so a test that reads both back sees the same
// value twice. The buyid is what the tests tell rows apart by.
Values itemRow(const std::string& buyid, const std::string& name = "chair") {
    return {"", "1", "1", "", "0,0", name, "", "s", name, buyid, ""};
}

// A loopback port on which nothing listens.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the zeroed address is 0, which lets the kernel pick a free one; getsockname then
    // tells which it was.
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket was bound but never put to listen, so a connect to the returned port is refused
    // at once instead of waiting for a timeout.
    close(fd);
    return ntohs(address.sin_port);
}

// A loopback server that takes connections and never says a word: the kernel completes each
// connection from the listen queue, and nothing is ever written back.
class SilentListener {
public:
    // Binds to port 0 as closedPort does, but listens and keeps the socket open, so a client gets
    // its connection and then waits for a greeting. Throws when the socket cannot be bound or put
    // to listen, since a refused connect would make the timeout test pass for the wrong reason.
    SilentListener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0)
            throw std::runtime_error("cannot listen on loopback");
        // The kernel chose the port during bind, so it has to be read back before the tests can
        // use it.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closing the socket ends the waiting connections, so the listener must outlive the connect
    // under test.
    ~SilentListener() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// Gives each test the address of the sandbox server and a temporary folder of its own. A test
// takes a database, writes a configuration.ini with settingsFor and connects through its path, so
// that reading the settings is tested along with the connection.
class SettingsDatabase : public ::testing::Test {
protected:
    // A configuration.ini for `database` on `server`, its path as the converter receives it.
    std::string settingsFor(const SandboxServer& server, std::string_view database) {
        // The same path at every call within a test: use the returned settings before asking for
        // those of another server.
        const auto path = dir_ / "configuration.ini";
        varnel::testing::writeConfigurationIni(path, server, database);
        return path.string();
    }

    // The error of a connect that must fail.
    DatabaseError connectFailure(const std::string& settingsPath) {
        // Only a DatabaseError counts as the expected failure; an exception of another type leaves
        // this function and fails the test by itself.
        try {
            MySqlConnection::connectMySQL(settingsPath);
        } catch (const DatabaseError& error) {
            return error;
        }
        // Marks the test as failed without stopping it; the empty error below merely gives the
        // caller something to go on with.
        ADD_FAILURE() << "the connection opened";
        return DatabaseError("", 0, "");
    }

    // Connects under the driver registry `odbcInst` in a process of its own, since the driver
    // manager keeps the registry it read first: the connect must fail, its error satisfy
    // `accepted`, and what the process writes match `message`.
    void expectConnectFailsUnderRegistry(const std::string& settingsPath,
                                         const std::string& odbcInst,
                                         const std::function<bool(const DatabaseError&)>& accepted,
                                         const std::string& message) {
        // The temporary stream is closed at the end of this statement, so the registry is complete
        // on disk before the child process looks for it.
        std::ofstream(dir_ / "odbcinst.ini") << odbcInst;
        // In this style the child starts the test program afresh and runs the test again up to the
        // EXPECT_EXIT, instead of forking with a driver manager that may have read its registry
        // already. Whatever a test does before calling this function is therefore done in the
        // child as well.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                setenv("ODBCSYSINI", dir_.c_str(), 1);
                int status = 1;
                try {
                    // ODBCSYSINI has to be set before this first use of ODBC in the process, as
                    // the registry is looked up in the folder it names. Should the connect
                    // succeed, the status stays 1.
                    MySqlConnection::connectMySQL(settingsPath);
                } catch (const DatabaseError& error) {
                    // EXPECT_EXIT matches `message` against what the child writes to stderr, so
                    // the error has to go there and not to stdout.
                    std::cerr << error.what() << "\n" << error.driverSetUp() << "\n";
                    // Three exit codes tell the outcomes apart: 0 for an accepted error, 2 for an
                    // error that `accepted` turns down, 1 for a connection that opened.
                    status = accepted(error) ? 0 : 2;
                }
                std::filesystem::remove_all(dir_);  // this process ends without TearDown
                std::_Exit(status);
            },
            ::testing::ExitedWithCode(0), message);
    }

    SandboxServer server_ = varnel::testing::sandboxServer();
    // Must stay declared before dir_, which is initialised from it: members are initialised in the
    // order of their declaration.
    varnel::testing::TempFolder folder_;
    const std::filesystem::path& dir_ = folder_.path();
};

TEST_F(SettingsDatabase, ConnectsAndAnswersWhetherRecordsExist) {
    const auto db = createScratchDatabase("settings_exists");
    // Two rows share the buyid 42, so the lookup also meets more than one match, which must still
    // count as a plain yes and leave nothing behind that disturbs the next question.
    queryRows(db,
              "INSERT INTO furniture_template (cust,height,inroom,iss,loc,name,hsit,type,"
              "var,buyid,stack) VALUES ('','','','','','','','','','42',''),"
              "('','','','','','','','','','42','')");
    auto connection = MySqlConnection::connectMySQL(settingsFor(server_, db));

    EXPECT_TRUE(connection.recordExists(kLookup, Values{"42"}));
    EXPECT_FALSE(connection.recordExists(kLookup, Values{"43"}));
    EXPECT_TRUE(connection.recordExists(kLookup, Values{"42"})) << "answers are independent";
    // Bound as a value, the quote and the comment marks are ordinary characters, and no buyid
    // equals the whole string.
    EXPECT_FALSE(connection.recordExists(kLookup, Values{"42'; --"}));
    // Statements the server refuses: unknown table, bad syntax, a placeholder left unbound.
    EXPECT_FALSE(
        connection.recordExists("SELECT id FROM no_such_table WHERE buyid = ?", Values{"42"}));
    // recordExists gives false for a refused statement just as for a missing row, so these lines
    // alone cannot show that the connection survived; the lookup of 42 after them does.
    EXPECT_FALSE(connection.recordExists("SELEKT id FROM furniture_template", {}));
    EXPECT_FALSE(connection.recordExists(kLookup, {}));
    EXPECT_TRUE(connection.recordExists(kLookup, Values{"42"})) << "usable after refusals";
}

TEST_F(SettingsDatabase, RunSqlReportsSuccessAndRefusal) {
    const auto db = createScratchDatabase("settings_run");
    auto connection = MySqlConnection::connectMySQL(settingsFor(server_, db));

    // The table starts without this row, and the final query looks for it, so success is checked
    // in the data and not just in the returned flag.
    const auto added = connection.runSQL(kInsert, itemRow("7"));
    EXPECT_TRUE(added.succeeded);
    EXPECT_EQ(added.errorMessage, "");

    // Refused when prepared, and refused when run (a value too long for a TEXT column).
    const auto unknownColumn = connection.runSQL(
        "INSERT INTO furniture_template (no_such_column) VALUES (?)", Values{"x"});
    EXPECT_FALSE(unknownColumn.succeeded);
    EXPECT_NE(unknownColumn.errorMessage.find("no_such_column"), std::string::npos)
        << unknownColumn.errorMessage;
    // The server answered, even if with a refusal, so the connection must not be reported as lost.
    EXPECT_FALSE(unknownColumn.connectionLost);
    Values tooLong = itemRow("8");
    // The first value goes to cust. A TEXT column holds at most 65,535 bytes, so 70,000 one-byte
    // characters are too many; the statement itself is the valid kInsert, and the refusal comes
    // when it is run.
    tooLong[0] = std::string(70'000, 'c');
    const auto dataTooLong = connection.runSQL(kInsert, tooLong);
    EXPECT_FALSE(dataTooLong.succeeded);
    EXPECT_NE(dataTooLong.errorMessage.find("too long"), std::string::npos)
        << dataTooLong.errorMessage;
    EXPECT_FALSE(dataTooLong.connectionLost);

    // Runs the same statement text that was just refused for its value: a failed run must not
    // spoil it for later values.
    EXPECT_TRUE(connection.runSQL(kInsert, itemRow("9")).succeeded);
    // Row 8 is missing between 7 and 9, which shows that the refused insert stored nothing, not
    // even a shortened value.
    EXPECT_EQ(queryRows(db, "SELECT buyid FROM furniture_template ORDER BY id"),
              (Rows{{"7"}, {"9"}}));
}

TEST_F(SettingsDatabase, OnlyTextTheServerCannotParseOrLacksIsNotUnderstood) {
    const auto db = createScratchDatabase("settings_not_understood");
    auto connection = MySqlConnection::connectMySQL(settingsFor(server_, db));
    // A parse error (1064) and a construct the server does not support (1235).
    for (const char* text : {"SELEKT id FROM furniture_template",
                             "SELECT 1 FROM furniture_template WHERE id IN (SELECT id FROM "
                             "furniture_template LIMIT 1)"}) {
        // queryRows returns the rows together with the outcome of the statement; only the outcome
        // matters here.
        const auto outcome = connection.queryRows(text, {}).statement;
        EXPECT_FALSE(outcome.succeeded) << text;
        EXPECT_TRUE(outcome.notUnderstood) << outcome.errorMessage;
    }
    // Refused for what the text names: an impossible table name (1103, SQLSTATE 42000 as well)
    // and an unknown column.
    for (const std::string& text : {"SELECT 1 FROM " + std::string(70, 't'),
                                    std::string("SELECT no_such_column FROM furniture_template")}) {
        // A table name may have 64 characters, and 70 are asked for. As this refusal shares its
        // SQLSTATE with the parse error above, that state alone cannot decide notUnderstood; the
        // server's own error number has to.
        const auto outcome = connection.queryRows(text, {}).statement;
        EXPECT_FALSE(outcome.succeeded) << text;
        EXPECT_FALSE(outcome.notUnderstood) << outcome.errorMessage;
    }
}

TEST_F(SettingsDatabase, PreparesEachStatementTextOnce) {
    const auto db = createScratchDatabase("settings_prepare_once");
    auto connection = MySqlConnection::connectMySQL(settingsFor(server_, db));
    // Ten calls with two texts: preparing at each call would give ten prepares where two are
    // expected.
    for (int i = 0; i < 5; ++i) {
        const std::string buyid = std::to_string(i);
        // Asked before the row is inserted, so the answer must be no in every round; a result left
        // over from an earlier run of the reused statement would show up here.
        ASSERT_FALSE(connection.recordExists(kLookup, Values{buyid}));
        ASSERT_TRUE(connection.runSQL(kInsert, itemRow(buyid)).succeeded);
    }
    // The lookup, the insert and this question itself: three prepares in this session.
    EXPECT_TRUE(
        connection.recordExists("SELECT 1 FROM information_schema.SESSION_STATUS "
                                "WHERE VARIABLE_NAME = 'COM_STMT_PREPARE' AND VARIABLE_VALUE = ?",
                                Values{"3"}));
}

TEST_F(SettingsDatabase, CountsTheCallsThatReachTheServerAsTheServerDoes) {
    const auto db = createScratchDatabase("settings_server_calls");
    auto connection = MySqlConnection::connectMySQL(settingsFor(server_, db));
    // With automatic commits off, the inserts and lookups below form one transaction, which the
    // explicit commit ends; this switch is a call that the connection counts separately.
    ASSERT_TRUE(connection.setAutoCommit(false).succeeded);
    for (int i = 0; i < 3; ++i) {
        const std::string buyid = std::to_string(i);
        ASSERT_TRUE(connection.runSQL(kInsert, itemRow(buyid)).succeeded);
        ASSERT_TRUE(connection.recordExists(kLookup, Values{buyid}));
    }
    ASSERT_TRUE(connection.endTransaction(true).succeeded);
    // Refused when prepared: it reached the server, and nothing was run.
    ASSERT_FALSE(connection.runSQL("INSERT INTO no_such_table VALUES (?)", Values{"x"}).succeeded);
    // Rolls back, so that both ways of ending a transaction are counted: one commit and one
    // rollback make the 2 expected below.
    ASSERT_TRUE(connection.endTransaction(false).succeeded);

    // A copy taken before the server is asked, because the question itself raises the connection's
    // counts.
    const varnel::settings::ServerCalls calls = connection.serverCalls();
    // The insert, the lookup and the refused insert, which counts although it could not be
    // prepared.
    EXPECT_EQ(calls.prepared, 3);
    // Three rounds of one insert and one lookup; the refused statement was not run and adds
    // nothing.
    EXPECT_EQ(calls.executed, 6);
    EXPECT_EQ(calls.transactionsEnded, 2);
    EXPECT_EQ(calls.autoCommitSwitches, 1);
    // The sum of the four counts: 3 prepares, 6 runs, 2 transaction ends and 1 switch.
    EXPECT_EQ(calls.total(), 12);
    // The server's own counts for this session agree; asking is one prepare and run more.
    const auto status = connection.queryRows(
        "SELECT VARIABLE_NAME, VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE "
        "VARIABLE_NAME IN ('COM_STMT_PREPARE', 'COM_STMT_EXECUTE', 'COM_COMMIT', 'COM_ROLLBACK') "
        "ORDER BY VARIABLE_NAME",
        {});
    ASSERT_TRUE(status.statement.succeeded) << status.statement.errorMessage;
    EXPECT_EQ(status.rows, (Rows{{"COM_COMMIT", "1"},
                                 {"COM_ROLLBACK", "1"},
                                 {"COM_STMT_EXECUTE", std::to_string(calls.executed + 1)},
                                 {"COM_STMT_PREPARE", std::to_string(calls.prepared + 1)}}));
    // The 6 runs from before and the status query, so the connection counts queryRows as it does
    // the other calls.
    EXPECT_EQ(connection.serverCalls().executed, 7);
}

// The printable characters of Windows-1252 as UTF-8, in the order of their codes there: ASCII,
// then the block from 0x80 to 0x9F, then the rest.
std::string printableWindows1252() {
    std::string text;
    for (char c = ' '; c <= '~'; ++c) text += c;
    // Written out because in this block the Windows-1252 codes differ from the Unicode ones: the
    // euro sign is 0x80 in one and U+20AC in the other.
    text += "€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ";
    // From 0xA0 on both have the same codes, and each takes two bytes in UTF-8. For é, 0xE9, the
    // first byte is 0xC0 | 3 = 0xC3 and the second 0x80 | 0x29 = 0xA9.
    for (unsigned code = 0xA0; code <= 0xFF; ++code) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return text;
}

TEST_F(SettingsDatabase, ValuesReachTheTableUnchanged) {
    const auto db = createScratchDatabase("settings_round_trip");
    auto connection = MySqlConnection::connectMySQL(settingsFor(server_, db));
    // Quotes, separators, placeholders and backslashes that would change a statement or a
    // connection string if pasted into it, besides line ends, the empty string and a long value.
    // The last has 100,000 characters in 100,001 bytes, as Ø takes two, so a length taken in the
    // wrong unit or a cut tail would show.
    const Values values = {
        "it's O'Brien's",
        "say \"hi\" \"",
        "line one\r\nline two\r\n",
        "a;b;",
        "what? ?",
        "' OR '1'='1",
        "back\\slash\\'",
        printableWindows1252(),
        "ØÙÚÛ øùúû",
        "",
        std::string(99'999, 'v') + "Ø",
    };
    Rows expected;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string buyid = std::to_string(i);
        ASSERT_TRUE(connection.runSQL(kInsert, itemRow(buyid, values[i])).succeeded) << i;
        // The value appears twice because itemRow puts it into both name and var.
        expected.push_back({buyid, values[i], values[i]});
    }
    // Read back by the test helper and not by the connection under test, so that an error made
    // alike in writing and reading cannot cancel itself out.
    EXPECT_EQ(queryRows(db, "SELECT buyid, name, var FROM furniture_template ORDER BY id"),
              expected);
    // The other direction: each value is now bound in a condition and must find its own row. The
    // buyid keeps a row whose name merely compares as equal from answering for it.
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(connection.recordExists(
            "SELECT id FROM furniture_template WHERE name = ? AND buyid = ?",
            Values{values[i], std::to_string(i)}))
            << i;
}

TEST_F(SettingsDatabase, PasswordWithSeparatorsConnects) {
    const auto db = createScratchDatabase("settings_braced");
    SandboxServer braced = server_;
    braced.user = "varnel_braced";
    // Holds the characters that have a meaning in an ODBC connection string. Put in without
    // braces, it would end at the first semicolon, and its tail would be read as a setting for
    // another database.
    braced.password = "p;w{o}}rd=1;Database=mysql";
    // Users belong to the server and not to the scratch database, so one left by an earlier run is
    // dropped first; CREATE USER would fail on it.
    queryRows(db,
              "DROP USER IF EXISTS 'varnel_braced'@'127.0.0.1'; "
              "CREATE USER 'varnel_braced'@'127.0.0.1' IDENTIFIED BY '" +
                  braced.password + "'; GRANT ALL ON `" + db +
                  "`.* TO 'varnel_braced'@'127.0.0.1'");
    auto connection = MySqlConnection::connectMySQL(settingsFor(braced, db));
    EXPECT_TRUE(connection.runSQL(kInsert, itemRow("1")).succeeded);
    // Finding the row in `db` shows that the connection reached that database and not the one
    // named within the password.
    EXPECT_EQ(queryRows(db, "SELECT buyid FROM furniture_template"), (Rows{{"1"}}));
}

TEST_F(SettingsDatabase, FailedConnectsDescribeTheCause) {
    struct FailureCase {
        const char* cause;
        SandboxServer server;
        std::string database;
        std::string expectedText;
    };
    SandboxServer wrongPassword = server_;
    wrongPassword.password = "not-the-password";
    // A password that is a common word must leave the words of the message alone.
    SandboxServer wordPassword = server_;
    wordPassword.password = "for";
    SandboxServer down = server_;
    // Nothing listens there, so the failure comes from the network and not from the server's own
    // checks.
    down.port = closedPort();
    const FailureCase cases[] = {
        {"wrong password", wrongPassword, server_.database, "Access denied for user 'varnel'"},
        {"password a common word", wordPassword, server_.database,
         "Access denied for user 'varnel'"},
        {"unknown database", server_, "no_such_database", "Unknown database 'no_such_database'"},
        {"server down", down, server_.database, "Can't connect to server on '127.0.0.1'"},
    };
    for (const auto& c : cases) {
        // Writes the settings of this case and connects at once, before the next case uses the
        // same file.
        const DatabaseError error = connectFailure(settingsFor(c.server, c.database));
        const std::string description = error.what();
        std::cout << c.cause << ": [" << error.sqlState() << "/" << error.nativeCode() << "] "
                  << description << "\n";
        // Looks for a part of the description, since ODBC drivers put their own prefix before the
        // message.
        EXPECT_NE(description.find(c.expectedText), std::string::npos) << c.cause;
        EXPECT_EQ(description.find(server_.password), std::string::npos) << c.cause;
    }
}

// Without settings every value is empty: the driver looks for a server on this machine's default
// socket, where the sandbox does not listen.
TEST_F(SettingsDatabase, MissingSettingsFileOrEmptyPathFailsToConnect) {
    for (const std::string& settingsPath : {(dir_ / "missing.ini").string(), std::string()}) {
        const DatabaseError error = connectFailure(settingsPath);
        std::cout << "[" << settingsPath << "]: " << error.what() << "\n";
        // The wording depends on the driver and the machine, so the test asks just for some
        // description.
        EXPECT_NE(std::string(error.what()), "") << settingsPath;
    }
}

TEST_F(SettingsDatabase, UnregisteredDriverIsDescribedWithTheRegisteredOnesAndTheStep) {
    const auto settings = settingsFor(server_, server_.database);
    struct Case {
        std::string odbcInst;
        std::string setUp;
    };
    // driverSetUp is compared as a whole, so head and copy must match the program's wording to the
    // letter, including what registeredDriversScope and registrationStep return on POSIX.
    const std::string head =
        "The ODBC driver \"MySQL ODBC 3.51 Driver\" is not registered. MySQL and MariaDB ODBC "
        "drivers registered in odbcinst.ini: ";
    const std::string copy =
        "copy its section in odbcinst.ini (odbcinst -j shows where) under the name [MySQL ODBC "
        "3.51 Driver].";
    // First an empty registry, which gives "none" and the advice to install a driver. Then three
    // sections, of which PostgreSQL is left out and the other two are listed; "mysql 8.0 ansi"
    // shows that lower case is recognised, and with a driver present the advice shrinks to
    // registering it under the right name.
    for (const Case& c : std::vector<Case>{
             {"", head +
                      "none. Install MariaDB Connector/ODBC (Debian package odbc-mariadb), "
                      "then " +
                      copy},
             {"[PostgreSQL]\nDriver=/nowhere/psqlodbcw.so\n[MariaDB Unicode]\n"
              "Driver=libmaodbc.so\n[mysql 8.0 ansi]\nDriver=/nowhere/libmyodbc8a.so\n",
              head + "\"MariaDB Unicode\", \"mysql 8.0 ansi\". To register one under that name, " +
                  copy},
         }) {
        SCOPED_TRACE(c.odbcInst);
        // The set-up text is checked inside the child by the lambda; the last argument is a
        // regular expression for the child's output, hence the escaped brackets.
        expectConnectFailsUnderRegistry(
            settings, c.odbcInst,
            [&c](const DatabaseError& error) { return error.driverSetUp() == c.setUp; },
            "\\[unixODBC\\]\\[Driver Manager\\]Can't open lib 'MySQL ODBC 3.51 Driver'");
    }
}

// A registered driver whose file is missing is another fault: no set-up text for it. The driver
// manager matches the name in any letter case, and so does the check.
TEST_F(SettingsDatabase, RegisteredDriverWithoutItsFileGetsNoSetUpText) {
    const auto settings = settingsFor(server_, server_.database);
    // In both spellings the expected message names the missing file and not the driver, which
    // shows that the manager found the section.
    for (const char* section : {"[MySQL ODBC 3.51 Driver]", "[mysql odbc 3.51 DRIVER]"}) {
        SCOPED_TRACE(section);
        expectConnectFailsUnderRegistry(
            settings, std::string(section) + "\nDriver=/nowhere/x.so\n",
            [](const DatabaseError& error) { return error.driverSetUp().empty(); },
            "Can't open lib '/nowhere/x.so'");
    }
}

TEST_F(SettingsDatabase, SilentServerFailsWithinTheTimeout) {
    SilentListener listener;
    SandboxServer silent = server_;
    silent.port = listener.port();
    const auto settings = settingsFor(silent, server_.database);
    // A steady clock, so that a change of the system time during the wait cannot distort the
    // measurement.
    const auto started = std::chrono::steady_clock::now();
    const DatabaseError error = connectFailure(settings);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    std::cout << "silent server: failed after " << seconds.count() << " s: [" << error.sqlState()
              << "/" << error.nativeCode() << "] " << error.what() << "\n";
    EXPECT_NE(std::string(error.what()), "");
    // Without the driver's timeouts the connect never returns; this bound only tells a hang apart.
    EXPECT_LT(seconds.count(), 120.0);
}

TEST_F(SettingsDatabase, LostServerIsReportedAsLostConnection) {
    // A server of its own, because the test kills it and the other tests still need the shared
    // one.
    varnel::testing::PrivateSandbox sandbox(dir_ / "sandbox");
    const auto db = createScratchDatabase(sandbox.server(), "settings_lost");
    auto connection = MySqlConnection::connectMySQL(settingsFor(sandbox.server(), db));
    // Insert and lookup both succeed once before the kill, so what fails afterwards fails for the
    // lost server and not for the statement or the settings.
    ASSERT_TRUE(connection.runSQL(kInsert, itemRow("1")).succeeded);
    ASSERT_TRUE(connection.recordExists(kLookup, Values{"1"}));

    sandbox.kill();
    const auto outcome = connection.runSQL(kInsert, itemRow("2"));
    EXPECT_FALSE(outcome.succeeded);
    // The counterpart of the refusals in the other tests: here no answer came from the server, and
    // callers can tell the two apart by this flag.
    EXPECT_TRUE(outcome.connectionLost) << outcome.errorMessage;
    // A lost connection says nothing about whether the server could have parsed the text.
    EXPECT_FALSE(outcome.notUnderstood);
    // The row was found before the kill, yet the answer is now false: recordExists does not tell a
    // lost server from a missing row.
    EXPECT_FALSE(connection.recordExists(kLookup, Values{"1"}));
}

}  // namespace
