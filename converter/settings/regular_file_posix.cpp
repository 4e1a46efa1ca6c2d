#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "regular_file_platform.hpp"

namespace varnel::settings {

std::ptrdiff_t readFromFile(NativeFile file, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(file, buffer, count);
        if (got >= 0 || errno != EINTR) return got;
    }
}

namespace platform {

OpenedFile::OpenedFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO without a writer would wait for one.
    file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        // Only a name that is not there is absent: a file that cannot be opened now (no right,
        // an I/O error, too many open files, a share gone) may well hold a value.
        const int openError = errno;
        if (openError == ENOENT || openError == ENOTDIR) {
            outcome = FileRead::absent;
        } else if (openError == ENXIO) {  // a socket, or a device without its driver
            outcome = FileRead::notRegular;
        } else {
            outcome = FileRead::unreadable;
            error = std::error_code(openError, std::generic_category());
        }
        return;
    }
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        outcome = FileRead::unreadable;
        error = lastReadError();
    } else if (S_ISREG(status.st_mode)) {
        outcome = FileRead::read;
        size = static_cast<std::uint64_t>(status.st_size);
    } else {
        outcome = FileRead::notRegular;
    }
}

std::error_code lastReadError() {
    return std::error_code(errno, std::generic_category());
}

OpenedFile::~OpenedFile() {
    if (file >= 0) ::close(file);
}

}  // namespace platform
}  // namespace varnel::settings
