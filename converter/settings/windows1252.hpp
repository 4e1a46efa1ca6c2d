// The server's files are written in Windows-1252; the converter works in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace varnel::settings {

/// `bytes` read as Windows-1252, as UTF-8. Every byte is one character; the five bytes the code
/// page leaves undefined (129, 141, 143, 144, 157) become the control characters of that value,
/// as Windows converts them.
std::string decodeWindows1252(std::string_view bytes);

/// `bytes` unchanged when they are valid UTF-8, otherwise read as Windows-1252: folder names come
/// in UTF-8 from a Linux server and in Windows-1252 from a tree copied off a Windows one.
std::string utf8OrWindows1252(std::string_view bytes);

}  // namespace varnel::settings
