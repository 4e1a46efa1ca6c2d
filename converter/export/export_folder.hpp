// The folder an export writes into: item folders inside it, each file written whole or not at
// all (short only after a crash on a file system with neither hard links nor non-replacing
// renames), nothing outside it, no link inside it followed.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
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

/// The export folder could not be created, opened or used; what() names it and the reason.
class ExportFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A folder as its file system knows it: two names give equal identities exactly when they lead
/// to the same folder, whichever case, short name or spelling led there.
struct FolderIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    auto operator<=>(const FolderIdentity&) const = default;
};

/// Asked with the identity of an item folder once it is open, before any of its files is
/// written: "" lets the item be written, anything else refuses it with that reason.
using FolderClaim = std::function<std::string(const FolderIdentity&)>;

#ifndef _WIN32
/// The calls that give a finished file its name without replacing one, in the order tried:
/// a hard link, then a rename that refuses to replace. Tests put in calls that fail the way a
/// file system without them (FAT, exFAT) does.
struct PublishCalls {
    int (*link)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*renameNoReplace)(int fromFolder, const char* from, int toFolder, const char* to);
};

/// linkat, and renameat2 with RENAME_NOREPLACE where the system has it.
PublishCalls systemPublishCalls() noexcept;
#endif

/// The export folder, held open while items are written into it. The platform's own
/// implementation (export_folder_posix.cpp, export_folder_windows.cpp).
class ExportFolder {
public:
    /// Opens the folder `dirText` (UTF-8), creating it and its missing parents. An existing
    /// folder must be empty or hold only item folders, folders that hold nothing but item files
    /// (isItemFolderEntry), so that an export never mixes with other files. Throws
    /// ExportFolderError.
    explicit ExportFolder(const std::string& dirText);
#ifndef _WIN32
    ExportFolder(const std::string& dirText, PublishCalls publish);
#endif
    ExportFolder(const ExportFolder&) = delete;
    ExportFolder& operator=(const ExportFolder&) = delete;
    ~ExportFolder();

    /// Writes `files` into the item folder `name` (one plain path component, checked before),
    /// creating the folder when missing. An item folder that is a link or no folder is refused,
    /// and so is one that `claim` refuses; without `replaceExisting` so is an item whose files
    /// exist already, before any is written. Each file goes to a temporary name first and gets
    /// its own once complete. Returns "" when every file was written, otherwise why not.
    std::string writeItem(std::string_view name, std::span<const ExportFile> files,
                          bool replaceExisting, const FolderClaim& claim = {});

private:
#ifdef _WIN32
    std::wstring folder_;
#else
    int descriptor_ = -1;
    PublishCalls publish_;
#endif
};

}  // namespace varnel::convert
