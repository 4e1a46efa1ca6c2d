/*
 * Turns Windows-1252 bytes into UTF-8; decodeWindows1252 has a character for every byte and so
 * never refuses input.
 */
#include "windows1252.hpp"

#include "utf8.hpp"

#include <algorithm>

namespace varnel::settings {
// Bytes that are valid both ways count as UTF-8: C3 A9 stays one character, not two.
std::string utf8OrWindows1252(std::string_view bytes) {
    return isValidUtf8(bytes) ? std::string(bytes) : decodeWindows1252(bytes);
}

std::string decodeWindows1252(std::string_view bytes) {
    // Most attribute files are plain ASCII, which needs no conversion.
    const bool plainAscii = std::all_of(bytes.begin(), bytes.end(), [](char byte) {
        return static_cast<unsigned char>(byte) < 0x80;
    });
    if (plainAscii) return std::string(bytes);

    std::string text;
    // A first estimate: byte 0x80 becomes three bytes, so the string may still grow.
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        appendUtf8(text,
                   (code >= 0x80 && code < 0xA0) ? kWindows1252Codes80To9F[code - 0x80] : code);
    }
    return text;
}

}  // namespace varnel::settings
