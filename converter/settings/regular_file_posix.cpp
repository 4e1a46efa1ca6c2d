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

namespace {

// O_NONBLOCK: opening a FIFO without a writer would wait for one.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Sets what the open of `opened.file` came to, from errno when it failed.
void classify(OpenedFile& opened) {
    if (opened.file < 0) {
        // Only a name that is not there is absent: a file that cannot be opened now (no right,
        // an I/O error, too many open files, a share gone) may well hold a value.
        const int openError = errno;
        if (openError == ENOENT || openError == ENOTDIR) {
            opened.outcome = FileRead::absent;
        } else if (openError == ENXIO) {  // a socket, or a device without its driver
            opened.outcome = FileRead::notRegular;
        } else {
            opened.outcome = FileRead::unreadable;
            opened.error = std::error_code(openError, std::generic_category());
        }
        return;
    }
    struct stat status {};
    if (::fstat(opened.file, &status) != 0) {
        opened.outcome = FileRead::unreadable;
        opened.error = lastReadError();
    } else if (S_ISREG(status.st_mode)) {
        opened.outcome = FileRead::read;
        opened.size = static_cast<std::uint64_t>(status.st_size);
    } else {
        opened.outcome = FileRead::notRegular;
    }
}

}  // namespace

OpenedFile::OpenedFile(const std::string& path) {
    file = ::open(path.c_str(), kOpenFlags);
    classify(*this);
}

OpenedFile::OpenedFile(const FileFolder& folder, std::string_view name) {
    if (folder.opened()) {
        file = ::openat(folder.handle(), std::string(name).c_str(), kOpenFlags);
    } else {
        file = ::open(folder.pathOf(name).c_str(), kOpenFlags);
    }
    classify(*this);
}

bool openFolder(const std::string& path, NativeFile& folder) {
    // O_PATH asks for no right beyond the search that a whole path's open needs as well.
    folder = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder >= 0;
}

void closeFolder(NativeFile folder) {
    ::close(folder);
}

std::error_code lastReadError() {
    return std::error_code(errno, std::generic_category());
}

OpenedFile::~OpenedFile() {
    if (file >= 0) ::close(file);
}

}  // namespace platform
}  // namespace varnel::settings
