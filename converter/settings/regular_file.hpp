// Whole-file reads of the server's small text files, which may lie on a share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace varnel::settings {

enum class FileRead { absent, notRegular, unreadable, tooLarge, read };

/// An open file as the platform names it: a descriptor, or a Windows handle.
#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

/// Reads up to `count` bytes of `file`: the number read, 0 at its end, negative on failure.
using ReadFunction = std::ptrdiff_t (*)(NativeFile file, void* buffer, std::size_t count);

/// The platform's own read (read(2), ReadFile), which readRegularFile calls unless told
/// otherwise; tests pass one that returns short reads.
std::ptrdiff_t readFromFile(NativeFile file, void* buffer, std::size_t count);

/// Reads the whole regular file at `path` (UTF-8) into `content`, up to its end however many reads
/// that takes. Only a path that names nothing is `absent`. Never blocks: anything but a regular
/// file (a folder, a FIFO, a device) is `notRegular`; a file that is there but cannot be opened or
/// read, for any other reason, is `unreadable`, and `*reason` (when given) gets the system's
/// error. A file longer than `largest` bytes is `tooLarge`, and no more of it than that is read.
FileRead readRegularFile(const std::string& path, std::string& content,
                         ReadFunction read = readFromFile, std::size_t largest = SIZE_MAX,
                         std::error_code* reason = nullptr);

/// A folder whose files are read by their names: where the platform can, the folder is opened
/// once and each file relative to it, so that the system does not walk the whole path again for
/// every file. Where it cannot, or the folder cannot be opened, each file is opened by its whole
/// path; the outcomes are the same either way.
class FileFolder {
public:
    /// `path` (UTF-8) names the folder, with or without a separator at its end.
    explicit FileFolder(std::string path);
    FileFolder(const FileFolder&) = delete;
    FileFolder& operator=(const FileFolder&) = delete;
    ~FileFolder();

    /// The whole path of `name` in this folder, as messages name the file.
    std::string pathOf(std::string_view name) const;

    const std::string& path() const noexcept { return path_; }  // ends with a separator
    bool opened() const noexcept { return opened_; }
    NativeFile handle() const noexcept { return handle_; }  // only when opened()

private:
    std::string path_;
    NativeFile handle_{};
    bool opened_ = false;
};

/// readRegularFile of the file `name` in `folder`.
FileRead readRegularFile(const FileFolder& folder, std::string_view name, std::string& content,
                         ReadFunction read = readFromFile, std::size_t largest = SIZE_MAX,
                         std::error_code* reason = nullptr);

}  // namespace varnel::settings
