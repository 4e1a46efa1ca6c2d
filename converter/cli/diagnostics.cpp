#include "diagnostics.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "settings/regular_file.hpp"

namespace varnel::convert::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> kSqlKeys = {"server", "port", "database", "username",
                                                      "password"};

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Names compare as the settings reader compares them: ASCII letters in any case.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

std::string settingsTextProblem(std::string_view content, const std::string& path) {
    // The settings reader searches the first [SQL] section only, so only that one counts here.
    bool inSection = false, sectionFound = false;
    std::array<bool, kSqlKeys.size()> found{};
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trimBlanks(line);
        if (line.starts_with('[')) {
            if (inSection) break;
            inSection = sameName(trimBlanks(line.substr(1, line.find(']') - 1)), "SQL");
            sectionFound = sectionFound || inSection;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || line.starts_with(';') || equals == std::string_view::npos) continue;
        for (std::size_t k = 0; k < kSqlKeys.size(); ++k)
            found[k] = found[k] || sameName(trimBlanks(line.substr(0, equals)), kSqlKeys[k]);
    }
    if (!sectionFound) return "the settings file " + inQuotes(path) + " has no [SQL] section";
    std::string missing;
    for (std::size_t k = 0; k < kSqlKeys.size(); ++k) {
        if (!found[k]) missing += (missing.empty() ? "" : ", ") + std::string(kSqlKeys[k]);
    }
    if (missing.empty()) return {};
    return "the [SQL] section of the settings file " + inQuotes(path) + " lacks the key" +
           (missing.find(',') == std::string::npos ? " " : "s ") + missing;
}

std::string settingsFileProblem(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return "the settings file " + inQuotes(path) + " does not exist";
    if (!fs::is_regular_file(status))
        return "the settings file " + inQuotes(path) + " is not a regular file";
    std::string content;
    if (settings::readRegularFile(path, content) != settings::FileRead::read)
        return "the settings file " + inQuotes(path) + " cannot be read";
    return settingsTextProblem(content, path);
}

std::string missingDriverHint(std::string_view driverMessage) {
    if (driverMessage.find("Can't open lib 'MySQL ODBC 3.51 Driver'") == std::string_view::npos &&
        driverMessage.find("Data source name not found") == std::string_view::npos &&
        driverMessage.find("file not found") == std::string_view::npos)
        return {};
    return "the ODBC driver \"MySQL ODBC 3.51 Driver\" is missing: it is MariaDB Connector/ODBC "
           "from the Debian package odbc-mariadb, registered with odbcinst under that name "
           "(installing the varnel-convert package does both)";
}

std::string connectionFailureText(const std::string& settingsPath,
                                  const settings::ConnectionSettings& tried,
                                  std::string_view driverMessage) {
    std::string text = "the connection to the MySQL database failed (settings file " +
                       inQuotes(settingsPath) + ": host " + inQuotes(tried.server) + ", port " +
                       inQuotes(tried.port) + ", database " + inQuotes(tried.database) + ", user " +
                       inQuotes(tried.username) + "): " + std::string(driverMessage);
    if (const std::string hint = missingDriverHint(driverMessage); !hint.empty())
        text += "; " + hint;
    return text;
}

std::string missingTableText(std::string_view missing) {
    return std::string(missing) + "; nothing was converted. Create it with the statement in " +
           std::string(kSchemaFile) + ", for example: mariadb -u USER -p DATABASE < " +
           std::string(kSchemaFile);
}

std::string itemsWithoutFilesText(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    constexpr std::size_t kNamed = 5;
    std::string text = std::to_string(names.size()) +
                       (names.size() == 1 ? " folder holds" : " folders hold") +
                       " none of the item files and got a row of empty values: ";
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i)
        text += (i == 0 ? "" : ", ") + inQuotes(names[i]);
    if (names.size() > kNamed) text += ", ...";
    return text;
}

std::string asSentence(std::string text) {
    const std::size_t wordEnd = std::min(text.find(' '), text.size());
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    if (wordEnd < 2 || text[0] < 'A' || text[0] > 'Z' ||
        !std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(wordEnd), lower))
        return text;
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

bool hasNoSubFolder(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator entry(fs::path(folder), error);
    for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
        std::error_code typeError;
        if (entry->is_directory(typeError)) return false;
    }
    return !error;
}

}  // namespace varnel::convert::cli
