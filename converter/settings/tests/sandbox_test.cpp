// The sandbox server that the database tests rely on: scratch databases, direct queries, and a
// private server that survives being killed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "sandbox.hpp"
#include "temp_folder.hpp"

namespace {

using varnel::testing::createScratchDatabase;
using varnel::testing::queryRows;
using Rows = std::vector<std::vector<std::string>>;

TEST(Sandbox, ScratchDatabaseStartsEmptyAndKeepsRows) {
    const auto db = createScratchDatabase("sandbox_scratch");
    EXPECT_EQ(queryRows(db, "SELECT COUNT(*) FROM furniture_template"), (Rows{{"0"}}));
    queryRows(db,
              "INSERT INTO furniture_template (cust,height,inroom,iss,loc,name,hsit,type,var,"
              "buyid,stack) VALUES ('','','','','','n','','','','7','')");
    EXPECT_EQ(queryRows(db, "SELECT buyid, name FROM furniture_template"), (Rows{{"7", "n"}}));
    createScratchDatabase(db);
    EXPECT_EQ(queryRows(db, "SELECT COUNT(*) FROM furniture_template"), (Rows{{"0"}}));
}

TEST(Sandbox, PrivateServerRestartsOnItsDataAfterKill) {
    const varnel::testing::TempFolder folder;
    varnel::testing::PrivateSandbox sandbox(folder.path() / "sandbox");
    const auto db = createScratchDatabase(sandbox.server(), "kept");
    queryRows(sandbox.server(), db,
              "INSERT INTO furniture_template (cust,height,inroom,iss,loc,name,hsit,type,var,"
              "buyid,stack) VALUES ('','','','','','','','','','kept','')");
    const int killedPid = sandbox.server().pid;
    sandbox.kill();
    EXPECT_THROW(queryRows(sandbox.server(), db, "SELECT 1"), std::runtime_error);
    sandbox.start();
    EXPECT_NE(sandbox.server().pid, killedPid);
    EXPECT_EQ(queryRows(sandbox.server(), db, "SELECT buyid FROM furniture_template"),
              (Rows{{"kept"}}));
}

// A mistyped MARIADB_SANDBOX_DIR must not cost the folder it names its files.
TEST(Sandbox, StartAndStopLeaveAFolderThatTheSandboxDidNotMakeAlone) {
    const varnel::testing::TempFolder folder;
    const auto precious = folder.path() / "precious.txt";
    std::ofstream(precious) << "keep me";
    for (const char* verb : {"stop", "start", "stop"}) {
        EXPECT_NE(varnel::testing::runSandboxScript(folder.path(), verb), 0) << verb;
        EXPECT_TRUE(std::filesystem::exists(precious)) << verb;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "data"));

    // A folder that the sandbox made is removed by its stop, however it was left.
    const auto made = folder.path() / "made";
    ASSERT_EQ(varnel::testing::runSandboxScript(made, "start"), 0);
    EXPECT_TRUE(std::filesystem::exists(made / ".mariadb-sandbox"));
    EXPECT_EQ(varnel::testing::runSandboxScript(made, "stop"), 0);
    EXPECT_FALSE(std::filesystem::exists(made));
}

// Settings files written by the tests hold the sandbox password: only the owner may look in.
TEST(TempFolder, IsPrivateAndUnpredictable) {
    const varnel::testing::TempFolder first, second;
    for (const auto* folder : {&first, &second}) {
        struct stat status {};
        ASSERT_EQ(::stat(folder->path().c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u) << folder->text();
        EXPECT_EQ(status.st_uid, ::getuid());
    }
    EXPECT_NE(first.path(), second.path());
}

}  // namespace
