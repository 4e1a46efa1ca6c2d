#include "diagnostics.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "printable_text.hpp"
#include "program_platform.hpp"
#include "settings/mod_ini.hpp"
#include "settings/regular_file.hpp"
#include "settings/text_paths.hpp"

namespace varnel::convert::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> kSqlKeys = {"server", "port", "database", "username",
                                                      "password"};

// Paths and settings between quotes, as written: a Windows path keeps its single backslashes.
std::string inQuotes(std::string_view text) {
    return "\"" + escapedText(text) + "\"";
}

}  // namespace

std::string settingsTextProblem(std::string_view content, const std::string& path) {
    // The settings reader's own lookup, so that this says what the run will find.
    bool sectionFound = false;
    std::string missing;
    for (const std::string_view key : kSqlKeys) {
        const settings::INILookup found = settings::lookUpINI(content, "SQL", key);
        sectionFound = found.sectionFound;
        if (!found.value) missing += (missing.empty() ? "" : ", ") + std::string(key);
    }
    if (!sectionFound) return "the settings file " + inQuotes(path) + " has no [SQL] section";
    if (missing.empty()) return {};
    return "the [SQL] section of the settings file " + inQuotes(path) + " lacks the key" +
           (missing.find(',') == std::string::npos ? " " : "s ") + missing;
}

std::string settingsFileProblem(const std::string& path) {
    std::error_code error;
    // Through the platform's own conversion: on Windows a std::string would go through the C
    // locale's code page, which holds few of the characters a path may have.
    const fs::file_status status = fs::status(settings::pathOfText(path), error);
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
    return "the ODBC driver \"MySQL ODBC 3.51 Driver\" is missing: " +
           std::string(missingDriverRemedy());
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
    const std::string schemaFile = schemaFilePath();
    return std::string(missing) + "; nothing was converted. Create it with the statement in " +
           schemaFile + ", for example: mariadb -u USER -p DATABASE < " + schemaFile;
}

std::string itemsWithoutFilesText(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    constexpr std::size_t kNamed = 5;
    std::string text = std::to_string(names.size()) +
                       (names.size() == 1 ? " folder holds" : " folders hold") +
                       " none of the item files and got a row of empty values: ";
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i)
        text += (i == 0 ? "" : ", ") + quotedText(names[i]);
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
    fs::directory_iterator entry(settings::pathOfText(folder), error);
    for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
        std::error_code typeError;
        if (entry->is_directory(typeError)) return false;
    }
    return !error;
}

}  // namespace varnel::convert::cli
