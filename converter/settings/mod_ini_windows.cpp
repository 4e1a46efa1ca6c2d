#include <windows.h>

#include "mod_ini.hpp"
#include "regular_file.hpp"
#include "wide_text.hpp"

namespace varnel::settings {
namespace {

// The reader's buffer: a value of up to 99,999 characters and the terminating zero.
constexpr DWORD kBufferLength = 100'000;

// `path` made absolute against the current folder: the platform's reader would look for a bare
// name in the Windows folder instead.
std::wstring absolutePath(const std::wstring& path) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return path;
    full.resize(written);
    return full;
}

}  // namespace

std::string readINI(std::string_view section, std::string_view key, const std::string& filePath,
                    std::string_view defaultValue) {
    // Only a regular file is read: a device or a pipe named here would hang the converter, so it
    // counts as no file at all, as does an empty path.
    std::string content;
    if (readRegularFile(filePath, content) != FileRead::read) return std::string(defaultValue);
    // The server's own programs read this file with the platform's reader, so whatever an
    // administrator's file holds (encoding, odd lines) means here what it means to the server.
    std::wstring buffer(kBufferLength, L'\0');
    const DWORD length = GetPrivateProfileStringW(
        widen(section).c_str(), widen(key).c_str(), widen(defaultValue).c_str(), buffer.data(),
        kBufferLength, absolutePath(widen(filePath)).c_str());
    buffer.resize(length);
    return narrow(buffer);
}

}  // namespace varnel::settings
