/*
 * Builds the texts that explain why a run cannot start or what looks odd about its folders, and
 * returns them for the caller to print. In the functions that test for a problem, an empty string
 * means that there is nothing to say. settingsFileProblem checks and reads the file, then passes
 * its content to settingsTextProblem; noItemInFolderText checks the item folders and, if none
 * holds an item file, asks buyFurniBelow for a better one. The functions share no changing state,
 * and their file system queries report errors through error_code instead of throwing.
 */
#include "diagnostics.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "command_line.hpp"
#include "items/furni_item.hpp"
#include "program_platform.hpp"
#include "run/conversion_run.hpp"
#include "settings/mod_ini.hpp"
#include "settings/printable_text.hpp"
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
    // Each lookup searches the same text for the same section, so sectionFound from the last key
    // speaks for all of them. With username and password missing, `missing` becomes "username,
    // password", and its comma selects the plural "keys" below.
    for (const std::string_view key : kSqlKeys) {
        const settings::INILookup found = settings::lookUpINI(content, "SQL", key);
        sectionFound = found.sectionFound;
        if (!found.value) missing += (missing.empty() ? "" : ", ") + std::string(key);
    }
    // Tested before the keys, because a list of missing keys would hide that the whole section is
    // absent.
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
    // Tested before the kind of file, since a missing path is no regular file either and would get
    // the wrong message.
    if (!fs::exists(status)) return "the settings file " + inQuotes(path) + " does not exist";
    if (!fs::is_regular_file(status))
        return "the settings file " + inQuotes(path) + " is not a regular file";
    std::string content;
    if (settings::readRegularFile(path, content) != settings::FileRead::read)
        return "the settings file " + inQuotes(path) + " cannot be read";
    return settingsTextProblem(content, path);
}

std::string missingDriverHint(std::string_view driverMessage) {
    // One of these fragments is enough. They are matched exactly, capitals included, so a driver
    // message worded otherwise gets no hint.
    if (driverMessage.find("Can't open lib 'MySQL ODBC 3.51 Driver'") == std::string_view::npos &&
        driverMessage.find("Data source name not found") == std::string_view::npos &&
        driverMessage.find("file not found") == std::string_view::npos)
        return {};
    return "the ODBC driver \"MySQL ODBC 3.51 Driver\" is missing: " +
           std::string(missingDriverRemedy());
}

std::string connectionFailureText(const std::string& settingsPath,
                                  const settings::ConnectionSettings& tried,
                                  std::string_view driverMessage, std::string_view driverSetUp) {
    std::string text = "the connection to the MySQL database failed (settings file " +
                       inQuotes(settingsPath) + ": host " + inQuotes(tried.server) + ", port " +
                       inQuotes(tried.port) + ", database " + inQuotes(tried.database) + ", user " +
                       inQuotes(tried.username) + "): " + std::string(driverMessage);
    // A given driverSetUp takes precedence over the hint derived from the message, so that at most
    // one explanation follows. asSentence lowers its capital because it continues after a
    // semicolon.
    if (!driverSetUp.empty()) {
        text += "; " + asSentence(std::string(driverSetUp));
    } else if (const std::string hint = missingDriverHint(driverMessage); !hint.empty()) {
        text += "; " + hint;
    }
    return text;
}

std::string connectionRefusedHint(const settings::ConnectionSettings& tried,
                                  std::string_view driverMessage) {
    // The driver's codes for a refused connection: ECONNREFUSED, the EINPROGRESS that a refused
    // non-blocking connect leaves, and Windows' WSAECONNREFUSED.
    if (driverMessage.find("Can't connect") == std::string_view::npos) return {};
    // The parentheses are part of the match, so 111 inside a longer number or an address does not
    // count. "Can't connect" with another code, such as (110), yields no question.
    for (const std::string_view code : {"(111)", "(115)", "(10061)"}) {
        if (driverMessage.find(code) != std::string_view::npos)
            return "is the MySQL server running, and listening on host " + inQuotes(tried.server) +
                   " and port " + inQuotes(tried.port) + "?";
    }
    return {};
}

namespace {

// The file as a shell's argument in the message's example: between double quotes when it holds
// a blank (a Windows path under "Program Files", say).
std::string asArgument(const std::string& file) {
    return file.find(' ') == std::string::npos ? file : "\"" + file + "\"";
}

}  // namespace

std::string missingTableText(std::string_view missing) {
    std::string text = std::string(missing) + "; nothing was converted. ";
    // Without a known program folder there is no place to search from, and the general advice at
    // the end is given.
    if (const fs::path folder = programFolder(); !folder.empty()) {
        for (const fs::path& relative :
             {fs::path("schema.sql"), settings::pathOfText(VARNEL_SCHEMA_FROM_PROGRAM_FOLDER)}) {
            // Joining may leave "..", which lexically_normal removes from the text:
            // /opt/tool/bin/../sql/schema.sql reads /opt/tool/sql/schema.sql. The first candidate
            // that is a regular file wins; one that cannot be looked up is passed over.
            const fs::path candidate = (folder / relative).lexically_normal();
            std::error_code error;
            if (!fs::is_regular_file(candidate, error)) continue;
            const std::string schemaFile = settings::textOfPath(candidate);
            return text + "Create it with the statement in " + schemaFile +
                   ", for example: mariadb -u USER -p DATABASE < " + asArgument(schemaFile);
        }
    }
    return text +
           "Create it with the statement in schema.sql, which is not found near this program: " +
           std::string(schemaFileShipping()) + "; for example: mariadb -u USER -p DATABASE < " +
           "schema.sql";
}

std::string wrongFolderText(const std::string& settingsFile, const std::string& itemsFolder) {
    // A fresh CommandOptions supplies the defaults, so this test follows them when they change.
    // The comparison is of text: buy_furni counts as a chosen path although ./buy_furni/ names the
    // same folder.
    const CommandOptions defaults;
    if (settingsFile != defaults.settingsFile || itemsFolder != defaults.itemsFolder) return {};
    std::error_code error;
    // One of the two is enough to drop this refusal; a lookup that fails counts as absent.
    if (fs::exists(settings::pathOfText(settingsFile), error) ||
        fs::exists(settings::pathOfText(itemsFolder), error))
        return {};
    return "neither the settings file " + inQuotes(settingsFile) + " nor the item folder " +
           inQuotes(itemsFolder) +
           " is in the current folder: run varnel-convert from the server's main folder, which "
           "holds both, or give their paths with -s FILE and -i DIR";
}

std::string noSubFoldersText(const std::string& folder) {
    return "the folder " + inQuotes(folder) +
           " has no sub-folders; give the item folder, which holds one sub-folder per item";
}

std::string itemsWithoutFilesText(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    constexpr std::size_t kNamed = 5;
    std::string text =
        std::to_string(names.size()) + (names.size() == 1 ? " folder holds" : " folders hold") +
        " none of the item files, so " +
        (names.size() == 1 ? "it is no item and was" : "they are no items and were") +
        " not written: ";
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i)
        text += (i == 0 ? "" : ", ") + quotedText(names[i]);
    // Seven names give "7 folders hold", the first five names and then the dots; exactly five give
    // no dots.
    if (names.size() > kNamed) text += ", ...";
    return text;
}

namespace {

// The first folder named buy_furni (in any case) at most three levels below `folder`, breadth
// first and in name order, without looking into more than a few thousand folders.
std::optional<fs::path> buyFurniBelow(const fs::path& folder) {
    // Both limits bound the search in a large tree or one whose links lead back up. `looked`
    // counts folders over all levels; those past the 4096th are neither compared by name nor
    // entered.
    constexpr std::size_t kMostFolders = 4096;
    constexpr int kDeepest = 3;
    std::vector<fs::path> level = {folder};
    std::size_t looked = 0;
    for (int depth = 1; depth <= kDeepest && !level.empty(); ++depth) {
        std::vector<fs::path> below;
        for (const fs::path& parent : level) {
            std::error_code error;
            std::vector<fs::path> children;
            fs::directory_iterator entry(parent, error);
            // A parent that cannot be opened or read to its end stops this loop through `error`;
            // the children found so far are still compared, and the search goes on with the next
            // parent.
            for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
                std::error_code typeError;
                if (entry->is_directory(typeError) && ++looked <= kMostFolders)
                    children.push_back(entry->path());
            }
            // Directory order is unspecified; sorting makes the same tree give the same answer.
            std::sort(children.begin(), children.end());
            for (const fs::path& child : children) {
                std::string name = settings::textOfPath(child.filename());
                // Lowers ASCII letters alone, whatever the locale; the bytes of other UTF-8
                // characters pass unchanged.
                std::transform(name.begin(), name.end(), name.begin(), [](char c) {
                    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                });
                if (name == "buy_furni") return child;
            }
            below.insert(below.end(), children.begin(), children.end());
        }
        // Reached when no folder on this level matched, so a shallower buy_furni wins over a
        // deeper one.
        level = std::move(below);
    }
    return std::nullopt;
}

}  // namespace

std::string noItemInFolderText(const std::string& folder) {
    std::vector<ItemFolder> items;
    try {
        items = listItemFolders(folder);
    } catch (const PreparationError&) {
        return {};  // the run says why
    }
    if (items.empty()) return {};
    // One folder with an item file settles the matter, so the wider search below is made only when
    // none has one.
    for (const ItemFolder& item : items) {
        if (holdsItemFile(folder, item.onDisk)) return {};
    }
    std::string text =
        (items.size() == 1 ? "the only folder in " + inQuotes(folder) + " holds none"
                           : "none of the " + std::to_string(items.size()) + " folders in " +
                                 inQuotes(folder) + " holds any") +
        " of the item files (name.txt, type.txt, ...), so it is no buy_furni folder; nothing was "
        "written. ";
    // The search starts with the children of `folder`, so `folder` itself is not suggested.
    if (const std::optional<fs::path> likely = buyFurniBelow(settings::pathOfText(folder))) {
        text += "Did you mean " + inQuotes(settings::textOfPath(*likely)) + "?";
    } else {
        text += "Give the buy_furni folder, which holds one folder per item.";
    }
    return text;
}

std::string asSentence(std::string text) {
    const std::size_t wordEnd = std::min(text.find(' '), text.size());
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    // The first word must be a capital followed by small ASCII letters up to the blank. "The
    // folder" passes; "MySQL" fails at the S, "Can't" at the apostrophe, and "A" or an empty text
    // at the length test.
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
    // A folder that could not be listed to its end gives false, so that an error is not taken for
    // a folder without sub-folders.
    return !error;
}

}  // namespace varnel::convert::cli
