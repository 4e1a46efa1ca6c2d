#include "windows1252_encoder.hpp"

#include "windows1252.hpp"

#include <algorithm>
#include <array>

namespace varnel::settings {
namespace {

// The byte that decodes to `code`, or -1.
int byteOf(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
    const auto found =
        std::find(kWindows1252Codes80To9F.begin(), kWindows1252Codes80To9F.end(), code);
    return found == kWindows1252Codes80To9F.end()
               ? -1
               : 0x80 + static_cast<int>(found - kWindows1252Codes80To9F.begin());
}

// Reads the strict UTF-8 character at `at`; its length, or 0 for bytes that are not UTF-8.
std::size_t readCharacter(std::string_view text, std::size_t at, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[at + k]);
        if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return 0;
        code = (code << 6) | (byte & 0x3F);
    }
    return length;
}

}  // namespace

Windows1252Encoding encodeWindows1252(std::string_view utf8) {
    Windows1252Encoding result;
    result.bytes.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = readCharacter(utf8, at, code);
        const int byte = length == 0 ? -1 : byteOf(code);
        if (byte < 0) {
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
