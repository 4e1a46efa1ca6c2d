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
        outcome = errno == EACCES || errno == EPERM ? FileRead::unreadable : FileRead::absent;
        return;
    }
    struct stat status {};
    if (::fstat(file, &status) != 0) {
        outcome = FileRead::unreadable;
    } else if (S_ISREG(status.st_mode)) {
        outcome = FileRead::read;
        size = static_cast<std::uint64_t>(status.st_size);
    }
}

OpenedFile::~OpenedFile() {
    if (file >= 0) ::close(file);
}

}  // namespace platform
}  // namespace varnel::settings
