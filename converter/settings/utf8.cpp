/*
 * Decodes, checks, counts and writes UTF-8. The strict rules sit in readUtf8Character, as ranges
 * for the lead byte and the second byte, and isValidUtf8 walks a text by the lengths it returns.
 * utf8CharacterCount and appendUtf8 check nothing, so they rely on valid input.
 */
#include "utf8.hpp"

#include <algorithm>

namespace varnel::settings {

std::size_t readUtf8Character(std::string_view text, std::size_t at, char32_t& code) {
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
        // A lower second byte would be an overlong form: E0 9F BF is U+07FF, which fits in two
        // bytes.
        if (lead == 0xE0) low = 0xA0;
        // ED A0 80 would be the surrogate U+D800; widen accepts that form, this function does not.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        // F4 90 80 80 would be 0x110000, one past the last character.
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Continuation bytes, C0 and C1 (always overlong) and F5 to FF begin no character.
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[at + k]);
        // By now `code` may be half built, so callers must look at the length before they use it.
        if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return 0;
        code = (code << 6) | (byte & 0x3F);
    }
    return length;
}

std::size_t utf8CharacterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool isValidUtf8(std::string_view bytes) {
    char32_t code = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = readUtf8Character(bytes, at, code);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void appendUtf8(std::string& text, char32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace varnel::settings
