/*
 * Encodes one character at a time: readUtf8Character decodes it and byteOf finds its byte. The
 * first failure of either ends the work and is reported with its offset.
 */
#include "windows1252_encoder.hpp"

#include "utf8.hpp"
#include "windows1252.hpp"

#include <algorithm>
#include <array>

namespace varnel::settings {
namespace {

// The byte that decodes to `code`, or -1.
int byteOf(char32_t code) {
    // Codes 0x80 to 0x9F must go through the table: U+0081 is found there, but U+0080 gives -1,
    // since byte 0x80 stands for U+20AC.
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
    const auto found =
        std::find(kWindows1252Codes80To9F.begin(), kWindows1252Codes80To9F.end(), code);
    return found == kWindows1252Codes80To9F.end()
               ? -1
               : 0x80 + static_cast<int>(found - kWindows1252Codes80To9F.begin());
}

}  // namespace

Windows1252Encoding encodeWindows1252(std::string_view utf8) {
    Windows1252Encoding result;
    result.bytes.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = readUtf8Character(utf8, at, code);
        const int byte = length == 0 ? -1 : byteOf(code);
        if (byte < 0) {
            // Drops what was encoded so far, so that a failure never carries half a text.
            result.bytes.clear();
            result.offending = std::string(utf8.substr(at, length == 0 ? 1 : length));
            result.offset = at;
            return result;
        }
        result.bytes += static_cast<char>(byte);
        at += length;
    }
    result.encoded = true;
    return result;
}

}  // namespace varnel::settings
