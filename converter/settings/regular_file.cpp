#include "regular_file.hpp"

#include <algorithm>

#include "regular_file_platform.hpp"

namespace varnel::settings {

FileRead readRegularFile(const std::string& path, std::string& content, ReadFunction read,
                         std::size_t largest, std::error_code* reason) {
    const platform::OpenedFile opened(path);
    if (reason != nullptr) *reason = opened.error;
    if (opened.outcome != FileRead::read) return opened.outcome;
    if (opened.size > largest) return FileRead::tooLarge;

    // One byte beyond the size the file had, so that a file of unchanged size ends with one
    // read returning nothing; a share may hand out less than asked for at any read.
    content.resize(static_cast<std::size_t>(opened.size) + 1);
    std::size_t filled = 0;
    for (;;) {
        const std::ptrdiff_t got =
            read(opened.file, content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (reason != nullptr) *reason = platform::lastReadError();
            return FileRead::unreadable;
        }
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
