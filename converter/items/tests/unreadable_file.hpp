// Item files that are there and yet give no value: what the reader must not take for missing ones.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace varnel::convert::testing {

/// One way for an item file to be there and not be readable, and the words the reader's message
/// gives for it.
struct UnreadableKind {
    const char* what;
    const char* reason;
    /// Puts it in place of `file` (removed first when it exists). False when this process cannot
    /// be stopped this way (root reads a file whatever its mode).
    bool (*make)(const std::filesystem::path& file);
};

inline const std::vector<UnreadableKind>& unreadableKinds() {
    namespace fs = std::filesystem;
    static const std::vector<UnreadableKind> kinds = {
        {"a FIFO", "is not a regular file",
         [](const fs::path& file) {
             fs::remove(file);
             return ::mkfifo(file.c_str(), 0600) == 0;
         }},
        {"a folder", "is not a regular file",
         [](const fs::path& file) {
             fs::remove(file);
             return fs::create_directory(file);
         }},
        {"a symbolic link loop", "Too many levels of symbolic links",
         [](const fs::path& file) {
             fs::remove(file);
             std::error_code error;
             fs::create_symlink(file.filename(), file, error);
             return !error;
         }},
        {"a file without the read right", "Permission denied",
         [](const fs::path& file) {
             if (::geteuid() == 0) return false;
             if (!fs::exists(file)) return false;
             fs::permissions(file, fs::perms::none);
             return true;
         }},
    };
    return kinds;
}

}  // namespace varnel::convert::testing
