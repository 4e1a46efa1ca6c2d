// The ODBC driver's set-up on a fresh Windows server, under Wine: what varnel-convert.exe says
// when the driver "MySQL ODBC 3.51 Driver" is not registered, and register-odbc-driver.cmd
// (shipped in the zip) registering an installed driver under that name.
//
// Wine's odbc32 hands every ODBC call to the host's unixODBC, which reads its drivers from
// odbcinst.ini (here a private one, through ODBCSYSINI), not from the Windows registry. So the
// programs' driver list comes from odbcinst.ini, while the script works on the registry of the
// Wine prefix; the run after the script has the test stand in for Windows' driver manager,
// giving unixODBC the driver file that the script registered under the converter's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "item_tree.hpp"
#include "sandbox.hpp"
#include "temp_folder.hpp"
#include "wine_program.hpp"

namespace {

namespace fs = std::filesystem;
using varnel::convert::testing::expectedRow;
using varnel::convert::testing::typicalItem;
using varnel::convert::testing::writeItem;
using varnel::testing::CommandResult;
using varnel::testing::runCommand;
using varnel::testing::windowsPath;
using varnel::testing::wineCommand;

constexpr char kOdbcInst[] = R"(HKLM\SOFTWARE\ODBC\ODBCINST.INI)";
constexpr int kDatabaseUnreachable = 1;

bool is64Bit() {
    return varnel::testing::wineSetup().arch == "win64";
}

std::string bits() {
    return is64Bit() ? "64" : "32";
}

// The host's MariaDB Connector/ODBC of this bitness, which Wine's unixODBC loads.
std::string hostDriverLibrary() {
    const char* library = std::getenv("VARNEL_HOST_ODBC_DRIVER");
    if (!library || !*library) throw std::runtime_error("VARNEL_HOST_ODBC_DRIVER is unset");
    return library;
}

// The command that runs Wine's own program `name` (reg, cmd) with `arguments`.
std::vector<std::string> wineProgram(const std::string& name,
                                     const std::vector<std::string>& arguments) {
    std::vector<std::string> command{varnel::testing::wineSetup().loader, name};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// reg with `arguments` on the registry view of the programs of bitness `view` ("64", "32").
CommandResult reg(std::vector<std::string> arguments, const std::string& view = bits()) {
    arguments.push_back("/reg:" + view);
    return runCommand(wineProgram("reg", arguments));
}

// The value `name` of driver key `driver` in the registry view, "" when it is missing.
std::string driverValue(const std::string& driver, const std::string& name,
                        const std::string& view = bits()) {
    const CommandResult found =
        reg({"query", std::string(kOdbcInst) + "\\" + driver, "/v", name}, view);
    std::smatch match;
    const std::regex line("\\n\\s+" + name + "\\s+REG_SZ\\s+([^\\r\\n]*)");
    return std::regex_search(found.out, match, line) ? match[1].str() : "";
}

void removeDriver(const std::string& driver, const std::string& view = bits()) {
    reg({"delete", std::string(kOdbcInst) + "\\" + driver, "/f"}, view);
    reg({"delete", std::string(kOdbcInst) + "\\ODBC Drivers", "/v", driver, "/f"}, view);
}

// An installed driver as its installer registers it: its key with the driver and set-up files,
// and its line in "ODBC Drivers".
void installDriver(const std::string& driver, const std::string& file, const std::string& setup,
                   const std::string& view = bits()) {
    const std::string key = std::string(kOdbcInst) + "\\" + driver;
    ASSERT_EQ(reg({"add", key, "/v", "Driver", "/t", "REG_SZ", "/d", file, "/f"}, view).status, 0);
    ASSERT_EQ(reg({"add", key, "/v", "Setup", "/t", "REG_SZ", "/d", setup, "/f"}, view).status, 0);
    ASSERT_EQ(reg({"add", std::string(kOdbcInst) + "\\ODBC Drivers", "/v", driver, "/t", "REG_SZ",
                   "/d", "Installed", "/f"},
                  view)
                  .status,
              0);
}

// The bitnesses of the zips whose script runs in this test's prefix: a 64-bit Windows runs
// both zips' scripts, each on the registry view of its own bitness.
std::vector<std::string> scriptBitnesses() {
    if (is64Bit()) return {"64", "32"};
    return {"32"};
}

// The script of the zip of bitness `view`, as the build made it.
fs::path scriptOf(const std::string& view) {
    return varnel::testing::wineSetup().bin / ".." / ".." / ("win" + view) / "bin" /
           "register-odbc-driver.cmd";
}

std::string withoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

class OdbcDriverSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        // The prefix is shared by the tests of this bitness: each starts without these drivers.
        removeDrivers();
        writeItem(itemRoot(), "1", typicalItem("1"));
    }
    void TearDown() override { removeDrivers(); }

    static void removeDrivers() {
        for (const std::string& view : scriptBitnesses()) {
            for (const char* driver : {"MySQL ODBC 3.51 Driver", "MariaDB ODBC 3.1 Driver"})
                removeDriver(driver, view);
        }
    }

    fs::path itemRoot() const { return folder_.path() / "buy_furni"; }
    fs::path settingsFile() const { return folder_.path() / "configuration.ini"; }
    fs::path odbcInstFolder() const { return folder_.path() / "odbc"; }

    // unixODBC's driver list for the programs: the sections of `text`.
    void writeOdbcInst(const std::string& text) {
        fs::create_directories(odbcInstFolder());
        std::ofstream(odbcInstFolder() / "odbcinst.ini") << text;
    }

    // A database for the run, reached by an account with only the rights a conversion needs.
    void useFreshDatabase(const std::string& name) {
        const varnel::testing::SandboxServer server = varnel::testing::sandboxServer();
        database_ = varnel::testing::createScratchDatabase(server, name + "_" + bits());
        varnel::testing::writeConfigurationIni(
            settingsFile(),
            varnel::testing::createAccount(server, database_, "odbc_setup_" + bits(),
                                           "SELECT, INSERT"),
            database_);
    }

    CommandResult convert() {
        return runCommand(wineCommand("varnel-convert.exe", {"-i", windowsPath(itemRoot()), "-s",
                                                             windowsPath(settingsFile())}),
                          folder_.path(), {"ODBCSYSINI=" + odbcInstFolder().string()});
    }

    varnel::testing::TempFolder folder_;
    std::string database_;
};

TEST_F(OdbcDriverSetUp, UnregisteredDriverIsExplainedWithTheDriversOfThisBitness) {
    useFreshDatabase("odbc_unregistered");
    const std::string library = hostDriverLibrary();
    const std::string scope =
        is64Bit() ? "for 64-bit programs"
                  : "for 32-bit programs (this 32-bit program sees no 64-bit driver)";
    const std::string run =
        "run register-odbc-driver.cmd from this program's zip as administrator.";
    struct Case {
        std::string odbcInst;
        std::string explanation;
    };
    for (const Case& c : std::vector<Case>{
             {"",
              "the ODBC driver \"MySQL ODBC 3.51 Driver\" is not registered. MySQL and MariaDB "
              "ODBC drivers registered " +
                  scope + ": none. Install MariaDB Connector/ODBC or MySQL Connector/ODBC (" +
                  bits() + "-bit), then " + run},
             {"[PostgreSQL Unicode]\nDriver=/nowhere/psqlodbcw.so\n"
              "[MariaDB ODBC 3.1 Driver]\nDriver=" +
                  library +
                  "\n"
                  "[MySQL ODBC 8.0 Unicode Driver]\nDriver=/nowhere/libmyodbc8w.so\n",
              "the ODBC driver \"MySQL ODBC 3.51 Driver\" is not registered. MySQL and MariaDB "
              "ODBC drivers registered " +
                  scope +
                  ": \"MariaDB ODBC 3.1 Driver\", \"MySQL ODBC 8.0 Unicode Driver\". To register "
                  "one under that name, " +
                  run},
         }) {
        SCOPED_TRACE(c.odbcInst);
        writeOdbcInst(c.odbcInst);
        const CommandResult result = convert();
        EXPECT_EQ(result.status, kDatabaseUnreachable) << result.err;
        // The driver manager's own message first, then the explanation.
        const std::string head = "varnel-convert: the connection to the MySQL database failed";
        const std::string driverMessage =
            "[unixODBC][Driver Manager]Can't open lib 'MySQL ODBC 3.51 Driver' : file not found";
        EXPECT_EQ(result.err.substr(0, head.size()), head) << result.err;
        const std::string tail = driverMessage + "; " + c.explanation + "\n";
        ASSERT_GE(result.err.size(), tail.size()) << result.err;
        EXPECT_EQ(result.err.substr(result.err.size() - tail.size()), tail);
    }
}

TEST_F(OdbcDriverSetUp, ScriptRegistersTheInstalledDriverUnderTheConvertersNameAndTheRunWorks) {
    useFreshDatabase("odbc_registered");
    const std::vector<std::string> script = wineProgram(
        "cmd", {"/c", windowsPath(varnel::testing::wineSetup().bin / "register-odbc-driver.cmd")});

    // No MySQL or MariaDB driver: refused, nothing written.
    const CommandResult refused = runCommand(script);
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_EQ(withoutCarriageReturns(refused.out),
              "No MySQL or MariaDB ODBC driver is installed for " + bits() +
                  "-bit programs, so nothing was\nregistered. Install MariaDB Connector/ODBC or "
                  "MySQL Connector/ODBC (" +
                  bits() + "-bit), then\nrun this script again.\n");
    EXPECT_EQ(driverValue("MySQL ODBC 3.51 Driver", "Driver"), "");

    // The driver as MariaDB's installer registers it (its file the host's library, seen
    // through Wine's drive Z:, and a set-up file in a folder with parentheses).
    const std::string driverFile = windowsPath(hostDriverLibrary());
    const std::string setupFile = R"(C:\Program Files (x86)\MariaDB\ODBC\maodbcs.dll)";
    installDriver("MariaDB ODBC 3.1 Driver", driverFile, setupFile);
    const CommandResult registered = runCommand(script);
    EXPECT_EQ(registered.status, 0) << registered.out << registered.err;
    EXPECT_EQ(withoutCarriageReturns(registered.out),
              "Registered the driver \"MariaDB ODBC 3.1 Driver\" for " + bits() +
                  "-bit programs under the name \"MySQL ODBC 3.51 Driver\":\n    Driver=" +
                  driverFile + "\n    Setup=" + setupFile + "\n");
    EXPECT_EQ(driverValue("MySQL ODBC 3.51 Driver", "Driver"), driverFile);
    EXPECT_EQ(driverValue("MySQL ODBC 3.51 Driver", "Setup"), setupFile);
    const CommandResult listed =
        reg({"query", std::string(kOdbcInst) + "\\ODBC Drivers", "/v", "MySQL ODBC 3.51 Driver"});
    EXPECT_TRUE(std::regex_search(listed.out,
                                  std::regex(R"(MySQL ODBC 3\.51 Driver\s+REG_SZ\s+Installed)")))
        << listed.out;

    // Run again: it says so and changes nothing.
    const CommandResult again = runCommand(script);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(withoutCarriageReturns(again.out),
              "\"MySQL ODBC 3.51 Driver\" is registered already for " + bits() +
                  "-bit programs: " + driverFile + "\n");

    // Windows' driver manager loads the file registered under the name: here unixODBC gets it.
    const std::string registeredFile = driverValue("MySQL ODBC 3.51 Driver", "Driver");
    ASSERT_TRUE(registeredFile.starts_with("Z:")) << registeredFile;
    std::string hostFile = registeredFile.substr(2);
    std::replace(hostFile.begin(), hostFile.end(), '\\', '/');
    writeOdbcInst("[MySQL ODBC 3.51 Driver]\nDriver=" + hostFile + "\n");
    const CommandResult converted = convert();
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(varnel::testing::queryRows(database_,
                                         "SELECT cust, height, inroom, iss, loc, name, hsit, "
                                         "type, var, buyid, stack FROM furniture_template"),
              std::vector<std::vector<std::string>>{expectedRow("1", typicalItem("1"))});
}

TEST_F(OdbcDriverSetUp, EachZipsScriptRegistersInTheRegistryViewOfItsBitnessOnly) {
    for (const std::string& view : scriptBitnesses()) {
        SCOPED_TRACE("the " + view + "-bit zip's script");
        removeDrivers();
        const std::string driverFile = R"(C:\Program Files\MariaDB\maodbc-)" + view + ".dll";
        const std::string setupFile = R"(C:\Program Files\MariaDB\maodbcs-)" + view + ".dll";
        installDriver("MariaDB ODBC 3.1 Driver", driverFile, setupFile, view);
        const CommandResult registered =
            runCommand(wineProgram("cmd", {"/c", windowsPath(scriptOf(view))}));
        EXPECT_EQ(registered.status, 0) << registered.out << registered.err;
        EXPECT_EQ(withoutCarriageReturns(registered.out),
                  "Registered the driver \"MariaDB ODBC 3.1 Driver\" for " + view +
                      "-bit programs under the name \"MySQL ODBC 3.51 Driver\":\n    Driver=" +
                      driverFile + "\n    Setup=" + setupFile + "\n");
        for (const std::string& other : scriptBitnesses()) {
            EXPECT_EQ(driverValue("MySQL ODBC 3.51 Driver", "Driver", other),
                      other == view ? driverFile : "")
                << "the " << other << "-bit view";
        }
    }
}

}  // namespace
