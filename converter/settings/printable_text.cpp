#include "printable_text.hpp"

#include "utf8.hpp"

namespace varnel::convert {
namespace {

// One character of UTF-8 text: its code and length in bytes, or length 0 for a byte that begins
// no valid sequence.
struct Decoded {
    char32_t code = 0;
    std::size_t length = 0;
};

Decoded decodeAt(std::string_view text, std::size_t at) {
    Decoded decoded;
    decoded.length = settings::readUtf8Character(text, at, decoded.code);
    return decoded;
}

// `prefix` and `value` in `digits` hexadecimal digits: \x1B, \u009B.
void appendEscape(std::string& out, std::string_view prefix, char32_t value, int digits,
                  const char* hexDigits = "0123456789ABCDEF") {
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += hexDigits[(value >> shift) & 0xF];
}

// `text` with what acts on a terminal escaped; with `quoted`, backslash and double quote too.
std::string escaped(std::string_view text, bool quoted) {
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decodeAt(text, at);
        if (decoded.length == 0) {
            appendEscape(out, "\\x", static_cast<unsigned char>(text[at]), 2);
            ++at;
            continue;
        }
        const char32_t code = decoded.code;
        if (code == '\r') {
            out += "\\r";
        } else if (code == '\n') {
            out += "\\n";
        } else if (code == '\t') {
            out += "\\t";
        } else if (code < 0x20 || code == 0x7F) {
            appendEscape(out, "\\x", code, 2);
        } else if (actsOnTerminal(code)) {
            appendEscape(out, "\\u", code, 4);
        } else if (quoted && (code == '\\' || code == '"')) {
            out += '\\';
            out += static_cast<char>(code);
        } else {
            out.append(text.substr(at, decoded.length));
        }
        at += decoded.length;
    }
    return out;
}

}  // namespace

bool actsOnTerminal(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

std::string escapedText(std::string_view text) {
    return escaped(text, false);
}

std::string quotedText(std::string_view text) {
    return "\"" + escaped(text, true) + "\"";
}

std::string nameText(std::string_view name) {
    const bool plain = !name.empty() && name.front() != ' ' && name.back() != ' ' &&
                       name.find_first_of("\\\"") == std::string_view::npos &&
                       escapedText(name) == name;
    return plain ? std::string(name) : quotedText(name);
}

std::string jsonForTerminal(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t at = 0; at < json.size();) {
        const Decoded decoded = decodeAt(json, at);
        const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
        // Outside strings a writer puts only ASCII punctuation, digits and words; the C0
        // controls it escapes itself.
        if (decoded.length != 0 && decoded.code >= 0x20 && actsOnTerminal(decoded.code)) {
            appendEscape(out, "\\u", decoded.code, 4, "0123456789abcdef");
        } else {
            out.append(json.substr(at, length));
        }
        at += length;
    }
    return out;
}

}  // namespace varnel::convert
