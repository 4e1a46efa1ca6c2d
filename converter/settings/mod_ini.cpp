#include "mod_ini.hpp"

#include "regular_file.hpp"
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

// Compares a name from the file (Windows-1252) with a name asked for (UTF-8).
bool sameName(std::string_view fileName, std::string_view wanted) {
    const std::string decoded = decodeWindows1252(fileName);
    if (decoded.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < decoded.size(); ++i)
        if (asciiLower(decoded[i]) != asciiLower(wanted[i])) return false;
    return true;
}

std::string_view withoutQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

INILookup lookUpINI(std::string_view content, std::string_view section, std::string_view key) {
    INILookup found;
    bool inSection = false;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trimBlanks(line);

        if (line.starts_with('[')) {
            // Only the first section of the wanted name is searched.
            if (inSection) break;
            inSection = sameName(trimBlanks(line.substr(1, line.find(']') - 1)), section);
            found.sectionFound = found.sectionFound || inSection;
            continue;
        }
        if (!inSection || line.starts_with(';')) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || !sameName(trimBlanks(line.substr(0, equals)), key))
            continue;
        const std::string_view value = withoutQuotes(trimBlanks(line.substr(equals + 1)));
        found.value = decodeWindows1252(value.substr(0, kMaxValueLength));
        break;
    }
    return found;
}

std::string readINI(std::string_view section, std::string_view key, const std::string& filePath,
                    std::string_view defaultValue) {
    // Only a regular file is read: a FIFO or a device named here would hang the converter or
    // fill its memory, so it counts as no file at all, as does an empty path.
    std::string content;
    if (readRegularFile(filePath, content) != FileRead::read) return std::string(defaultValue);
    std::optional<std::string> value = lookUpINI(content, section, key).value;
    return value ? std::move(*value) : std::string(defaultValue);
}

}  // namespace varnel::settings
