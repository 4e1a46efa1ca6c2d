// What readRegularFile needs of the platform: opening a regular file without blocking.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "regular_file.hpp"

namespace varnel::settings::platform {

/// A file opened for reading, closed when this goes. `outcome` is FileRead::read when `file` is
/// open on a regular file of `size` bytes, otherwise why not (absent, notRegular, unreadable, the
/// last with the system's `error`).
class OpenedFile {
public:
    explicit OpenedFile(const std::string& path);
    /// The file `name` in `folder`, relative to its handle when it has one.
    OpenedFile(const FileFolder& folder, std::string_view name);
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile();

    FileRead outcome = FileRead::absent;
    NativeFile file{};
    std::uint64_t size = 0;
    std::error_code error;
};

/// Opens the folder at `path` for opening files relative to it; false when the platform cannot
/// or the folder cannot be opened so (its files are then opened by their whole paths).
bool openFolder(const std::string& path, NativeFile& folder);
void closeFolder(NativeFile folder);

/// The error the platform reported last on this thread (errno, GetLastError), as a read failed.
std::error_code lastReadError();

}  // namespace varnel::settings::platform
