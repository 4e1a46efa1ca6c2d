/*
 * Turns argv into a CommandOptions, or into a message and exit status that end the program at
 * once. parseCommandLine binds a local CommandOptions to a CLI11 app, lets the sync and export
 * helpers add their options, and parses; a parse exception leads to the message. Help and version
 * text passes through wrappedToWidth, which hands one line at a time to appendWrapped, and that
 * asks continuationIndent where broken lines go on. A usage error is not wrapped, but may gain the
 * line of strayArgumentHint. Nothing is printed here.
 */
#include "command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "export_options.hpp"
#include "settings/printable_text.hpp"
#include "settings/text_paths.hpp"
#include "settings/utf8.hpp"
#include "start_failure.hpp"
#include "sync_options.hpp"

namespace varnel::convert::cli {
namespace {

// Paragraphs on one line each: --help wraps them to the width it has.
constexpr std::string_view kDescription =
    "Adds every item folder of the game server's buy_furni folder to the MySQL table "
    "furniture_template, skipping the items that the table already holds. The database settings "
    "come from section SQL of the server's configuration.ini. Relative paths start at the "
    "current folder, the server's main folder.";

// Line breaks in this text survive the wrapping, so each status keeps a line of its own. The
// status lines need their gap of two or more blanks: in "  0    every item" the text starts after
// 7 columns, and so does its continuation.
constexpr std::string_view kFooter =
    "Progress goes to standard error: on a terminal one self-updating line, elsewhere nothing "
    "unless --progress asks for plain lines. The summary goes to standard output.\n"
    "\n"
    "The JSON summary holds total, added, skipped, failed, firstError, seconds, interrupted and "
    "dryRun; a dry run adds new (the number of new items) and, with --list, newItems; "
    "emptyFolders lists the folders that held none of the item files (no items: not added, "
    "counted failed). A run that cannot start prints {\"exitStatus\":N,\"error\":\"...\"} "
    "instead.\n"
    "\n"
    "Exit status:\n"
    "  0    every item was added or already present\n"
    "  1    the database cannot be reached (the driver's message goes to standard error), or it "
    "has no table furniture_template\n"
    "  2    the item folder cannot be listed, holds no sub-folder, or none of its sub-folders "
    "holds an item file\n"
    "  3    some items could not be added (with --diff and --update: read or compared; the "
    "summary gives the first error), also when a signal stopped the run (the summary says so)\n"
    "  4    --diff: the tree and the table are not in step\n"
    "  64   usage error\n"
    "  130  stopped by SIGINT (Ctrl+C) or SIGTERM after the current batch, before every item "
    "was dealt with; a later run adds the items not added yet. A signal during the last batch "
    "stops nothing: the run ends as usual. A second signal ends the program at once.\n"
    "\n"
    "With --export DIR the table is written as an item tree instead: 0 every row was written, 2 "
    "DIR cannot be created or opened, 3 some rows were not written; the others as above. Its "
    "JSON summary holds total, written, failed, firstError, failures (buyid and error of each), "
    "seconds and interrupted.";

// The columns a line of text takes: one for each character of its UTF-8.
std::size_t columnsOf(std::string_view text) {
    return settings::utf8CharacterCount(text);
}

// Where a continuation of `line` starts: below the text after its first inner gap of two or
// more blanks, else at its own indent; never so far right that little room is left.
std::size_t continuationIndent(std::string_view line, std::size_t width) {
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    std::size_t column = indent;
    if (const std::size_t gap = line.find("  ", indent); gap != std::string_view::npos) {
        // Trailing blanks are a gap with no text after it, so the indent stays. The column counts
        // characters, not bytes, as the text before the gap may hold UTF-8.
        const std::size_t text = line.find_first_not_of(' ', gap);
        if (text != std::string_view::npos) column = columnsOf(line.substr(0, text));
    }
    constexpr std::size_t kLeastRoom = 24;
    // With width 80, a description at column 56 keeps its column (56 + 24 = 80), while one at 57
    // falls back to the line's indent. If even the indent leaves fewer than 24 columns, as with
    // width 20, continuations start at column 0.
    if (column + kLeastRoom > width) column = indent + kLeastRoom > width ? 0 : indent;
    return column;
}

// Fills lines greedily, word by word, and appends them to `wrapped` without a final newline; the
// caller adds the one between lines of the text.
void appendWrapped(std::string_view line, std::size_t width, std::string& wrapped) {
    if (columnsOf(line) <= width) {
        wrapped += line;
        return;
    }
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::string continuation(continuationIndent(line, width), ' ');
    std::string current(line.substr(0, indent));
    std::size_t currentColumns = indent;
    bool currentHasWord = false;
    // Words are what the blanks separate; a run of blanks inside the line (before a description)
    // stays as it is on the line it is on.
    for (std::size_t at = indent; at < line.size();) {
        const std::size_t wordEnd = std::min(line.find(' ', at), line.size());
        const std::size_t nextWord = std::min(line.find_first_not_of(' ', wordEnd), line.size());
        const std::string_view word = line.substr(at, wordEnd - at);
        const std::string_view blanks = line.substr(wordEnd, nextWord - wordEnd);
        // The blanks after the previous word are already in currentColumns: with width 10, "abcd
        // efgh ij" breaks before "ij" (10 + 2 > 10). Without currentHasWord, an overlong first
        // word would put an empty line before itself.
        if (currentHasWord && currentColumns + columnsOf(word) > width) {
            while (current.ends_with(' ')) current.pop_back();
            wrapped += current + "\n";
            current = continuation;
            // The continuation is blanks alone, so its byte count equals its columns. The word
            // that caused the break goes on the new line whatever its length, which keeps an
            // overlong word whole.
            currentColumns = continuation.size();
        }
        current += word;
        current += blanks;
        currentColumns += columnsOf(word) + blanks.size();
        currentHasWord = true;
        at = nextWord;
    }
    while (current.ends_with(' ')) current.pop_back();
    wrapped += current;
}

// The one argument that the command line holds besides its options, when it names a folder or
// a file: it was most likely meant as the item folder or the settings file.
std::string strayArgumentHint(const std::vector<std::string>& extras, const CLI::App& app) {
    // A lone argument that starts with '-' is an unknown option rather than a path, and among
    // several leftovers there is no telling which one was meant.
    if (extras.size() != 1 || extras.front().empty() || extras.front().front() == '-') return {};
    const std::string& stray = extras.front();
    std::error_code error;
    // The error_code form does not throw for a path that cannot be looked up; the status is then
    // neither folder nor regular file, and no hint results.
    const std::filesystem::file_status status =
        std::filesystem::status(settings::pathOfText(stray), error);
    std::string option;
    if (std::filesystem::is_directory(status)) {
        option = "-i";
    } else if (std::filesystem::is_regular_file(status)) {
        option = "-s";
    } else {
        return {};
    }
    // When the option was already given, advice to use it would mislead. count() reflects parsed
    // arguments, so app.parse must have run before.
    if (app.get_option(option)->count() > 0) return {};
    // Bytes with the top bit set belong to multi-byte UTF-8 characters and count as plain. The
    // cast matters, since isalnum is undefined for a negative char. "my items" is not plain
    // because of its blank.
    const bool plain = std::all_of(stray.begin(), stray.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("_./:\\-+,@%").find(c) != std::string_view::npos ||
               (static_cast<unsigned char>(c) & 0x80) != 0;
    });
    // Between double quotes when a shell would split it or read it.
    const std::string argument = plain ? stray : "\"" + stray + "\"";
    return std::string(kPrefix) +
           escapedText("did you mean " + option + " " + argument +
                       (option == "-i" ? " (the item folder)" : " (the settings file)") + "?") +
           "\n";
}

}  // namespace

std::string wrappedToWidth(std::string_view text, int width) {
    // A width of zero or less counts as 1; a negative value would turn into a huge one in the
    // cast.
    const std::size_t columns = static_cast<std::size_t>(std::max(width, 1));
    std::string wrapped;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t lineEnd = std::min(text.find('\n', at), text.size());
        appendWrapped(text.substr(at, lineEnd - at), columns, wrapped);
        if (lineEnd == text.size()) break;
        wrapped += '\n';
        at = lineEnd + 1;
    }
    return wrapped;
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv, int helpWidth) {
    // The app refers to the fields of this object while parsing, so it has to be declared before
    // the app and is copied into the result afterwards.
    CommandOptions options;
    CLI::App app(std::string(kDescription), "varnel-convert");
    app.set_version_flag("--version", std::string(kVersionText));
    // Set before the options are added, because CLI11 copies these defaults to an option at that
    // moment. They make --help show initial values such as ./buy_furni/.
    app.option_defaults()->always_capture_default();
    app.add_option("-i,--items", options.itemsFolder, "The item folder")->type_name("DIR");
    app.add_option("-s,--settings", options.settingsFile, "The server's settings file")
        ->type_name("FILE");
    CLI::Option* quiet = app.add_flag("-q,--quiet", options.quiet,
                                      "Print only errors (and what --list, --json ask)");
    CLI::Option* dryRun = app.add_flag("--dry-run", options.dryRun,
                                       "Look the items up only: read no item file, insert nothing");
    CLI::Option* list = app.add_flag("--list", options.listNewItems,
                                     "With --dry-run: the new items' names, one a line");
    // --list without --dry-run is a parse error and so ends with kUsageError.
    list->needs(dryRun);
    addSyncOptions(app, options, dryRun, list);
    app.add_flag("--json", options.json, "Print the summary as one JSON object");
    app.add_flag("--progress", options.plainProgress, "Plain progress lines, also off a terminal")
        ->excludes(quiet);
    addExportOptions(app, options, dryRun);
    // An export reads the table only: it neither compares nor updates.
    app.get_option("--export")
        ->excludes(app.get_option("--diff"))
        ->excludes(app.get_option("--update"));
    app.footer(std::string(kSyncFooter) + "\n\n" + std::string(kFooter));

    std::ostringstream out, err;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports --help and --version as exceptions too: exit() writes their text to `out`
        // and returns 0. For real errors it writes to `err` and returns another code, which
        // kUsageError replaces below.
        const int code = app.exit(error, out, err);
        if (code == 0) return {std::nullopt, kAllConverted, wrappedToWidth(out.str(), helpWidth)};
        // Our own messages all start with the program's name; CLI11's first line is no exception.
        std::string message = "varnel-convert: " + err.str();
        if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
            // After CLI11's line, before its pointer to --help.
            const std::size_t firstLineEnd = message.find('\n');
            message.insert(firstLineEnd == std::string::npos ? message.size() : firstLineEnd + 1,
                           strayArgumentHint(app.remaining(), app));
        }
        return {std::nullopt, kUsageError, message};
    }
    return {options, kAllConverted, {}};
}

}  // namespace varnel::convert::cli
