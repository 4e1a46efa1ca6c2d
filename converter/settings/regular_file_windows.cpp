#include <windows.h>

#include <algorithm>
#include <limits>

#include "regular_file_platform.hpp"
#include "wide_text.hpp"

namespace varnel::settings {

std::ptrdiff_t readFromFile(NativeFile file, void* buffer, std::size_t count) {
    DWORD got = 0;
    const DWORD asked =
        static_cast<DWORD>(std::min<std::size_t>(count, std::numeric_limits<DWORD>::max() / 2));
    if (!ReadFile(static_cast<HANDLE>(file), buffer, asked, &got, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(got);
}

namespace platform {

// Windows opens no file relative to a folder handle through its own interface: every file is
// opened by its whole path.
bool openFolder(const std::string&, NativeFile&) {
    return false;
}

void closeFolder(NativeFile) {}

OpenedFile::OpenedFile(const FileFolder& folder, std::string_view name)
    : OpenedFile(folder.pathOf(name)) {}

OpenedFile::OpenedFile(const std::string& path) : file(INVALID_HANDLE_VALUE) {
    // Backup semantics let a folder open too, so that it is told apart from a file that may not
    // be read; others may go on writing, renaming or deleting the file meanwhile.
    file = CreateFileW(widen(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Only a name that is not there is absent: a file that cannot be opened now (no right,
        // another program's lock, a share gone) may well hold a value.
        const DWORD openError = GetLastError();
        if (openError == ERROR_FILE_NOT_FOUND || openError == ERROR_PATH_NOT_FOUND) {
            outcome = FileRead::absent;
        } else {
            outcome = FileRead::unreadable;
            error = std::error_code(static_cast<int>(openError), std::system_category());
        }
        return;
    }
    // A console, pipe or other device name is no item file, as on POSIX.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        outcome = FileRead::notRegular;
        return;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
        outcome = FileRead::unreadable;
        error = lastReadError();
        return;
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        outcome = FileRead::notRegular;
        return;
    }
    outcome = FileRead::read;
    size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
}

std::error_code lastReadError() {
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

OpenedFile::~OpenedFile() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

}  // namespace platform
}  // namespace varnel::settings
