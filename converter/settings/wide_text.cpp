/*
 * Converts between UTF-8 and UTF-16 without ever reporting failure. widen gathers a code from its
 * bytes and then checks its range; narrow joins surrogate pairs and writes one to four bytes. Both
 * let a lone surrogate through in its three-byte form, which strict UTF-8 forbids, so that any
 * Windows file name survives narrow followed by widen.
 */
#include "wide_text.hpp"

namespace varnel::settings {

static_assert(sizeof(wchar_t) == 2, "the Windows API's UTF-16");

std::wstring widen(std::string_view utf8) {
    std::wstring wide;
    // Enough for any input: no byte gives more than one unit, and four bytes give two.
    wide.reserve(utf8.size());
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    const auto isContinuation = [&](std::size_t i) {
        return i < utf8.size() && (byteAt(i) & 0xC0) == 0x80;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = byteAt(i);
        std::size_t length = 0;
        char32_t code = 0, lowest = 0;
        if (lead < 0x80) {
            length = 1, code = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2, code = lead & 0x1F, lowest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, code = lead & 0x0F, lowest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4, code = lead & 0x07, lowest = 0x10000;
        }
        bool whole = length > 0;
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = isContinuation(i + k);
            if (whole) code = (code << 6) | (byteAt(i + k) & 0x3F);
        }
        // The lower bound catches overlong forms: E0 80 80 gathers to 0, below the 0x800 that
        // three bytes must reach.
        if (!whole || code < lowest || code > 0x10FFFF) {
            wide += L'\uFFFD';
            // Only one byte is skipped, so a good character right after a broken start is kept: E9
            // followed by "z" gives U+FFFD and then "z".
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (code >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(code);  // a lone surrogate comes back as it was
        }
        i += length;
    }
    return wide;
}

std::string narrow(std::wstring_view wide) {
    std::string utf8;
    utf8.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t code = static_cast<char16_t>(wide[i]);
        const bool high = code >= 0xD800 && code < 0xDC00;
        // A high surrogate at the very end, or before anything but a low one, keeps its own code
        // and is written as three bytes.
        if (high && i + 1 < wide.size()) {
            const char32_t low = static_cast<char16_t>(wide[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600; the low half is then
                // skipped, as it is already used.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (code >> 18));
            utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

}  // namespace varnel::settings
