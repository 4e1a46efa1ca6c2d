// The folder an export writes into: item folders inside it, each file written whole or not at
// all, nothing outside it, no link inside it followed.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnel::convert {

/// One file of an item folder: its name and its bytes.
struct ExportFile {
    std::string_view name;
    std::string bytes;
};

/// The export folder could not be created or opened; what() names it and the system's reason.
class ExportFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The export folder, held open while items are written into it. The platform's own
/// implementation (export_folder_posix.cpp, export_folder_windows.cpp).
class ExportFolder {
public:
    /// Opens the folder `dirText` (UTF-8), creating it when missing (its parent must exist).
    /// Throws ExportFolderError.
    explicit ExportFolder(const std::string& dirText);
    ExportFolder(const ExportFolder&) = delete;
    ExportFolder& operator=(const ExportFolder&) = delete;
    ~ExportFolder();

    /// Writes `files` into the item folder `name` (one plain path component, checked before),
    /// creating the folder when missing. An item folder that is a link or no folder is refused;
    /// without `replaceExisting` so is an item whose files exist already, before any is written.
    /// Each file goes to a temporary name first and is renamed to its own once complete. Returns
    /// "" when every file was written, otherwise why not (naming the file).
    std::string writeItem(std::string_view name, std::span<const ExportFile> files,
                          bool replaceExisting);

private:
#ifdef _WIN32
    std::wstring folder_;
#else
    int descriptor_ = -1;
#endif
};

}  // namespace varnel::convert
