// What readRegularFile needs of the platform: opening a regular file without blocking.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "regular_file.hpp"

namespace varnel::settings::platform {

/// A file opened for reading, closed when this goes. `outcome` is FileRead::read when `file` is
/// open on a regular file of `size` bytes, otherwise why not (absent, notRegular, unreadable, the
/// last with the system's `error`).
class OpenedFile {
public:
    explicit OpenedFile(const std::string& path);
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile();

    FileRead outcome = FileRead::absent;
    NativeFile file{};
    std::uint64_t size = 0;
    std::error_code error;
};

/// The error the platform reported last on this thread (errno, GetLastError), as a read failed.
std::error_code lastReadError();

}  // namespace varnel::settings::platform
