#include "regular_file.hpp"

#include <algorithm>
#include <utility>

#include "regular_file_platform.hpp"

namespace varnel::settings {

namespace {

FileRead readOpened(const platform::OpenedFile& opened, std::string& content, ReadFunction read,
                    std::size_t largest, std::error_code* reason) {
    if (reason != nullptr) *reason = opened.error;
    if (opened.outcome != FileRead::read) return opened.outcome;
    if (opened.size > largest) return FileRead::tooLarge;

    // One byte beyond the size the file had, so that a read that leaves that byte empty shows the
    // end without one more read; a share may hand out less than asked for at any read, and a
    // file that grew since goes on to a read returning nothing.
    content.resize(static_cast<std::size_t>(opened.size) + 1);
    std::size_t filled = 0;
    for (;;) {
        const std::size_t asked = content.size() - filled;
        const std::ptrdiff_t got = read(opened.file, content.data() + filled, asked);
        if (got < 0) {
            if (reason != nullptr) *reason = platform::lastReadError();
            return FileRead::unreadable;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        if (filled > largest) return FileRead::tooLarge;  // it grew since
        if (filled == opened.size && static_cast<std::size_t>(got) < asked) break;
        // Room for at most one byte beyond the limit, which is enough to tell.
        if (filled == content.size())
            content.resize(filled + std::min(filled, largest - filled + 1));
    }
    content.resize(filled);
    return FileRead::read;
}

}  // namespace

FileRead readRegularFile(const std::string& path, std::string& content, ReadFunction read,
                         std::size_t largest, std::error_code* reason) {
    return readOpened(platform::OpenedFile(path), content, read, largest, reason);
}

FileFolder::FileFolder(std::string path) : path_(std::move(path)) {
    if (path_.empty() || (path_.back() != '/' && path_.back() != '\\')) path_ += '/';
    opened_ = platform::openFolder(path_, handle_);
}

FileFolder::~FileFolder() {
    if (opened_) platform::closeFolder(handle_);
}

std::string FileFolder::pathOf(std::string_view name) const {
    std::string path = path_;
    path += name;
    return path;
}

FileRead readRegularFile(const FileFolder& folder, std::string_view name, std::string& content,
                         ReadFunction read, std::size_t largest, std::error_code* reason) {
    return readOpened(platform::OpenedFile(folder, name), content, read, largest, reason);
}

}  // namespace varnel::settings
