// Whole-file reads of the server's small text files, which may lie on a share.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel::settings {

enum class FileRead { absent, unreadable, tooLarge, read };

/// The read(2) that readRegularFile calls; tests pass one that returns short reads.
using ReadFunction = ssize_t (*)(int fd, void* buffer, std::size_t count);

/// Reads the whole regular file at `path` into `content`, up to its end however many reads that
/// takes. Never blocks: anything but a regular file (a folder, a FIFO, a device) is `absent`, as
/// is a missing file; a file that is there but cannot be read is `unreadable`. A file longer than
/// `largest` bytes is `tooLarge`, and no more of it than that is read.
FileRead readRegularFile(const std::string& path, std::string& content, ReadFunction read = ::read,
                         std::size_t largest = SIZE_MAX);

}  // namespace varnel::settings
