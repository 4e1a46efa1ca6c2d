#include "regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace varnel::settings {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

}  // namespace

FileRead readRegularFile(const std::string& path, std::string& content, ReadFunction read,
                         std::size_t largest) {
    // O_NONBLOCK: opening a FIFO without a writer would wait for one.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return errno == EACCES || errno == EPERM ? FileRead::unreadable : FileRead::absent;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return FileRead::unreadable;
    if (!S_ISREG(status.st_mode)) return FileRead::absent;
    if (static_cast<std::uintmax_t>(status.st_size) > largest) return FileRead::tooLarge;

    // One byte beyond the size the file had, so that a file of unchanged size ends with one
    // read returning nothing; a share may hand out less than asked for at any read.
    content.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        const ssize_t got = read(file.get(), content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return FileRead::unreadable;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        if (filled > largest) return FileRead::tooLarge;  // it grew since
        // Room for at most one byte beyond the limit, which is enough to tell.
        if (filled == content.size())
            content.resize(filled + std::min(filled, largest - filled + 1));
    }
    content.resize(filled);
    return FileRead::read;
}

}  // namespace varnel::settings
