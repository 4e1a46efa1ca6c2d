// The sandbox server that the database tests rely on: scratch databases, direct queries, and a
// private server that survives being killed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

// A mistyped MARIADB_SANDBOX_DIR or GALERA_SANDBOX_DIR must not cost the folder it names its
// files, and the refusal comes before anything is started there.
TEST(Sandbox, StartAndStopLeaveAFolderThatTheSandboxDidNotMakeAlone) {
    using Run = int (*)(const std::filesystem::path&, const char*);
    const std::pair<const char*, Run> scripts[] = {
        {"mariadb-sandbox", varnel::testing::runSandboxScript},
        {"galera-sandbox", varnel::testing::runGaleraScript},
    };
    for (const auto& [script, run] : scripts) {
        const varnel::testing::TempFolder folder;
        std::ofstream(folder.path() / "precious.txt") << "keep me";
        for (const char* verb : {"stop", "start", "stop"})
            EXPECT_NE(run(folder.path(), verb), 0) << script << " " << verb;
        std::vector<std::string> left;
        std::error_code gone;  // a folder removed whole lists as empty
        for (const auto& entry : std::filesystem::directory_iterator(folder.path(), gone))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"precious.txt"}) << script;
    }

    // A folder that the sandbox made is removed by its stop, however it was left.
    const varnel::testing::TempFolder folder;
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
