// The server's files are written in Windows-1252; the converter works in UTF-8.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace varnel::settings {

/// The characters of bytes 0x80..0x9F; the five bytes Windows-1252 leaves undefined stand for
/// themselves. Every other byte is the character of the same number.
inline constexpr std::array<char16_t, 32> kWindows1252Codes80To9F = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

/// `bytes` read as Windows-1252, as UTF-8. Every byte is one character; the five bytes the code
/// page leaves undefined (129, 141, 143, 144, 157) become the control characters of that value,
/// as Windows converts them.
std::string decodeWindows1252(std::string_view bytes);

/// `bytes` unchanged when they are valid UTF-8, otherwise read as Windows-1252: folder names come
/// in UTF-8 from a Linux server and in Windows-1252 from a tree copied off a Windows one.
std::string utf8OrWindows1252(std::string_view bytes);

}  // namespace varnel::settings
