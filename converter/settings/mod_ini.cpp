#include "mod_ini.hpp"

#include "utf8.hpp"
#include "windows1252.hpp"

namespace varnel::settings {
namespace {

// The settings reader the server's administrators know hands back at most this many characters.
constexpr std::size_t kMaxValueLength = 99'999;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares a name from the file with a name asked for, both UTF-8, without regard to ASCII case.
bool sameName(std::string_view fileName, std::string_view wanted) {
    if (fileName.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < fileName.size(); ++i)
        if (asciiLower(fileName[i]) != asciiLower(wanted[i])) return false;
    return true;
}

std::string_view withoutQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// UTF-16 bytes (after their byte-order mark) as UTF-8; a lone surrogate becomes U+FFFD, and an odd
// last byte is dropped.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    const auto unitAt = [&](std::size_t at) -> char16_t {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const char16_t unit = unitAt(at);
        if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < bytes.size()) {
            const char16_t low = unitAt(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(text, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        appendUtf8(text, unit >= 0xD800 && unit < 0xE000 ? char32_t(0xFFFD) : char32_t(unit));
    }
    return text;
}

// The first `count` characters of UTF-8 `text` (a character is a lead byte and its followers).
std::string_view firstCharacters(std::string_view text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (characters == count) return text.substr(0, at);
        ++characters;
    }
    return text;
}

}  // namespace

std::string settingsFileText(std::string_view content) {
    // The byte-order marks that Windows' own settings reader honours; without one the file is
    // Windows-1252.
    if (content.starts_with("\xEF\xBB\xBF")) return std::string(content.substr(3));
    if (content.starts_with("\xFF\xFE")) return utf16ToUtf8(content.substr(2), false);
    if (content.starts_with("\xFE\xFF")) return utf16ToUtf8(content.substr(2), true);
    return decodeWindows1252(content);
}

INILookup lookUpINI(std::string_view content, std::string_view section, std::string_view key) {
    const std::string text = settingsFileText(content);
    std::string_view rest = text;
    INILookup found;
    bool inSection = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trimBlanks(line);

        // A "[" without its "]" starts no section: the line is an ordinary one.
        if (line.starts_with('[') && line.find(']') != std::string_view::npos) {
            // Only the first section of the wanted name is searched.
            if (inSection) break;
            inSection = sameName(trimBlanks(line.substr(1, line.find(']') - 1)), section);
            found.sectionFound = found.sectionFound || inSection;
            continue;
        }
        if (!inSection || line.starts_with(';')) continue;
        const std::size_t equals = line.find('=');
        if (!sameName(trimBlanks(line.substr(0, equals)), key)) continue;
        // The key's first line decides, even one without "=", which holds no value: a later line
        // of the same key is not looked at.
        if (equals != std::string_view::npos) {
            const std::string_view value = withoutQuotes(trimBlanks(line.substr(equals + 1)));
            found.value = std::string(firstCharacters(value, kMaxValueLength));
        }
        break;
    }
    return found;
}

}  // namespace varnel::settings
