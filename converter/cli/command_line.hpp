// The options of varnel-convert and the reading of its command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnel::convert::cli {

inline constexpr std::string_view kVersionText = "varnel-convert 1.05";

/// The exit statuses of varnel-convert.
enum ExitStatus : int {
    kAllConverted = 0,         // every item was added or found present
    kDatabaseUnreachable = 1,  // the connection could not be opened (or another failure)
    kFolderUnlistable = 2,     // the item folder could not be listed
    kSomeNotAdded = 3,  // the server refused some inserts, whether or not the run was stopped
    kNotInStep = 4,     // --diff: the tree and the table differ
    kUsageError = 64,
    kInterrupted = 130,  // a stop signal left items undealt with, and none was refused
};

/// What one run of the command is asked to do.
struct CommandOptions {
    std::string itemsFolder = "./buy_furni/";
    std::string settingsFile = "./local/settings/configuration.ini";
    bool quiet = false;          // no progress, and the summary only when something went wrong
    bool dryRun = false;         // look the items up only
    bool listNewItems = false;   // with dryRun: print the names of the new items
    bool json = false;           // the summary as one JSON object
    bool plainProgress = false;  // periodic progress lines even when not on a terminal
    std::string exportFolder;    // not empty: write the table as an item tree there instead
    bool force = false;          // with exportFolder: replace item files that exist
    bool diff = false;           // compare the tree with the table, writing nothing
    bool update = false;         // the run, and the changed items' rows updated in place
};

/// The outcome of reading the command line: either options for a run, or an end at once with
/// `exitStatus`, printing `message` (help or version on standard output, a usage error on
/// standard error).
struct ParsedCommandLine {
    std::optional<CommandOptions> options;
    int exitStatus = kAllConverted;
    std::string message;
};

/// The width that --help wraps to when standard output is no terminal.
inline constexpr int kHelpWidthOffTerminal = 80;

/// Reads the arguments `argv[1..argc-1]` (`argv[0]` is the program's name); a help message is
/// wrapped to `helpWidth` columns.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv,
                                   int helpWidth = kHelpWidthOffTerminal);

/// `text` with each line longer than `width` columns broken at blanks into lines that fit (a
/// word longer than a line stays whole). A continued line keeps its indent, or, when it has a
/// column after its first gap of two or more blanks (an option and its description), goes on
/// below that column.
std::string wrappedToWidth(std::string_view text, int width);

}  // namespace varnel::convert::cli
