/*
 * Converts text between UTF-8 and UTF-16 in one forward pass each way, keeping no state between
 * calls. The decoder is strict: it assembles and checks one code point at a time and gives up on
 * the whole text at the first malformed sequence. The encoder has no such failure result: it joins
 * surrogate pairs and passes one code point at a time to a helper that writes the bytes.
 */
#include "utf_conversion.hpp"

namespace lexiform::detail {
namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Expects a code point up to 0x10FFFF that is no surrogate; neither is checked here, so the caller
// must rule them out. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

std::optional<std::u16string> utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // A sequence never yields more units than it has bytes, so the loop stays within this
    // reservation.
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // Sequence length and the smallest code point it may encode (anything less is overlong).
        std::size_t length;
        char32_t codePoint;
        char32_t minimum;
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, codePoint = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, codePoint = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, codePoint = lead & 0x07, minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // Must come before the continuation bytes are read; as i is below size, the subtraction
        // cannot wrap.
        if (size - i < length) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            if (!isContinuation(bytes[i + k])) return std::nullopt;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
        }
        // E0 80 AF, for example, assembles to 0x2F, below the three-byte minimum of 0x800.
        if (codePoint < minimum || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return std::nullopt;
        }
        if (codePoint < 0x10000) {
            out += static_cast<char16_t>(codePoint);
        } else {
            // U+1F600 leaves 0xF600: the upper bits 0x3D give D83D, the lower ten bits 0x200 give
            // DE00.
            codePoint -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
            out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        }
        i += length;
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            // Only this unit is consumed, so the one after it is still judged by itself.
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace lexiform::detail
