// Private scratch folders for tests.
#pragma once

#include <filesystem>
#include <string>

namespace varnel::testing {

/// A fresh folder of mode 0700 with an unpredictable name below the system's temporary folder,
/// removed with everything in it. Tests keep settings files holding passwords in it.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::filesystem::path& path() const noexcept { return path_; }
    std::string text() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace varnel::testing
