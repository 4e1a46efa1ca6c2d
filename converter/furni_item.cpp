#include "furni_item.hpp"

#include "windows1252.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace varnel::convert {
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

enum class FileRead { absent, unreadable, read };

// Reads the whole file at `path` into `content`; a file that is there but cannot be read is
// `unreadable`, anything but a regular file (a folder, a device) `absent`. A regular file ends
// at the first short read, so a small file costs one open, one read and one close; the type is
// checked only when the first read fills the buffer. Non-blocking, so a FIFO cannot stall the run.
FileRead readWholeFile(const std::string& path, std::string& content) {
    constexpr std::size_t kFirstRead = 16 * 1024;
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return errno == EACCES || errno == EPERM ? FileRead::unreadable : FileRead::absent;
    }
    auto readInto = [&](std::size_t offset) {
        ssize_t got;
        do {
            got = ::read(file.get(), content.data() + offset, content.size() - offset);
        } while (got < 0 && errno == EINTR);
        return got;
    };

    content.resize(kFirstRead);
    ssize_t got = readInto(0);
    if (got < 0) return errno == EISDIR ? FileRead::absent : FileRead::unreadable;
    std::size_t filled = static_cast<std::size_t>(got);
    if (filled == content.size()) {
        struct stat status {};
        if (::fstat(file.get(), &status) != 0) return FileRead::unreadable;
        if (!S_ISREG(status.st_mode)) return FileRead::absent;
        content.resize(std::max(content.size() * 2, static_cast<std::size_t>(status.st_size) + 1));
        while ((got = readInto(filled)) > 0) {
            filled += static_cast<std::size_t>(got);
            if (filled == content.size()) content.resize(content.size() * 2);
        }
        if (got < 0) return FileRead::unreadable;
    }
    content.resize(filled);
    return FileRead::read;
}

}  // namespace

FurniRow readFurniItem(const std::string& rootText, const std::string& itemName) {
    // File names in the order the files are read; the field each one fills.
    static constexpr std::pair<FurniRow::Field, std::string_view> kRequiredFiles[] = {
        {FurniRow::cust, "cust.txt"},     {FurniRow::height, "height.txt"},
        {FurniRow::inroom, "inroom.txt"}, {FurniRow::iss, "is.txt"},
        {FurniRow::loc, "loc.txt"},       {FurniRow::hsit, "sitheight.txt"},
        {FurniRow::type, "type.txt"},     {FurniRow::var, "var.txt"},
        {FurniRow::name, "name.txt"}};

    std::string folder = rootText;
    folder += '/';
    folder += itemName;
    folder += '/';
    const std::size_t folderLength = folder.size();
    auto fileIn = [&](std::string_view fileName) -> const std::string& {
        folder.resize(folderLength);
        folder += fileName;
        return folder;
    };

    FurniRow row;
    std::string content;  // one buffer for all the files
    for (const auto& [field, fileName] : kRequiredFiles) {
        if (readWholeFile(fileIn(fileName), content) == FileRead::read) {
            row.values[field] = settings::decodeWindows1252(content);
        }
    }
    const FileRead stack = readWholeFile(fileIn("stack.txt"), content);
    if (stack == FileRead::read) {
        row.values[FurniRow::stack] = settings::decodeWindows1252(content);
    } else if (stack == FileRead::absent) {
        row.values[FurniRow::stack].assign(1, '0');
    }
    row.values[FurniRow::buyid] = itemName;
    return row;
}

}  // namespace varnel::convert
