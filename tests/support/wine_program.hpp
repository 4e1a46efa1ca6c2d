// Running the cross-built Windows programs under Wine from a Linux test (see
// cmake/VarnelWine.cmake).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace varnel::testing {

/// Where the Windows programs of this test's bitness are and how to start them: read from the
/// environment that varnel_discover_wine_tests sets; throws std::runtime_error when it is unset.
struct WineSetup {
    std::string loader;         // /usr/lib/wine/wine64 or /usr/lib/wine/wine
    std::filesystem::path bin;  // build/<arch>/bin: the .exe files
    std::string arch;           // win64 or win32
};
WineSetup wineSetup();

/// The Windows form of a host path, through Wine's drive Z: ("Z:\tmp\x").
std::string windowsPath(const std::filesystem::path& hostPath);

/// The command that runs `program` (a file name in the setup's bin folder, or a path) under Wine
/// with `arguments`.
std::vector<std::string> wineCommand(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments = {});

/// What a finished command left: its exit status (128 + N when signal N ended it, -1 when it
/// was killed at its time limit) and everything it wrote.
struct CommandResult {
    int status = -1;
    std::string out, err;
};

/// Runs `command` (argv[0] a path) to its end in `workingFolder` (empty: this process's), its
/// input empty, both outputs captured, with Wine's messages off; kills it after `timeLimit`.
/// Extra environment entries ("NAME=value") are added to this process's.
CommandResult runCommand(const std::vector<std::string>& command,
                         const std::filesystem::path& workingFolder = {},
                         const std::vector<std::string>& extraEnvironment = {},
                         std::chrono::seconds timeLimit = std::chrono::seconds(300));

/// An X display of its own (Xvfb, 24-bit colour) while this object lives; name() is for DISPLAY.
class VirtualDisplay {
public:
    explicit VirtualDisplay(int width = 1024, int height = 768);
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay();
    const std::string& name() const noexcept { return name_; }

private:
    int pid_ = -1;
    std::string name_;
};

}  // namespace varnel::testing
