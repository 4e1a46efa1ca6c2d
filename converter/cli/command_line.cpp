#include "command_line.hpp"

#include <CLI/CLI.hpp>
#include <sstream>

#include "export_options.hpp"
#include "sync_options.hpp"

namespace varnel::convert::cli {
namespace {

constexpr std::string_view kDescription =
    "Adds every item folder of the game server's buy_furni folder to the MySQL table\n"
    "furniture_template, skipping the items that the table already holds. The database\n"
    "settings come from section SQL of the server's configuration.ini. Relative paths start\n"
    "at the current folder, the server's main folder.";

constexpr std::string_view kFooter =
    "Progress goes to standard error: on a terminal one self-updating line, elsewhere nothing\n"
    "unless --progress asks for plain lines. The summary goes to standard output.\n"
    "\n"
    "The JSON summary holds total, added, skipped, failed, firstError, seconds, interrupted\n"
    "and dryRun; a dry run adds new (the number of new items) and, with --list, newItems;\n"
    "emptyFolders lists the folders that held none of the item files (no items: not added,\n"
    "counted failed). A run that cannot start prints {\"exitStatus\":N,\"error\":\"...\"}\n"
    "instead.\n"
    "\n"
    "Exit status:\n"
    "  0    every item was added or already present\n"
    "  1    the database cannot be reached (the driver's message goes to standard error), or\n"
    "       it has no table furniture_template\n"
    "  2    the item folder cannot be listed, holds no sub-folder, or none of its\n"
    "       sub-folders holds an item file\n"
    "  3    some items could not be added (the summary gives the first error), also when a\n"
    "       signal stopped the run (the summary says so)\n"
    "  4    --diff: the tree and the table are not in step\n"
    "  64   usage error\n"
    "  130  stopped by SIGINT (Ctrl+C) or SIGTERM after the current batch, before every item\n"
    "       was dealt with; a later run adds the items not added yet. A signal during the\n"
    "       last batch stops nothing: the run ends as usual. A second signal ends the\n"
    "       program at once.\n"
    "\n"
    "With --export DIR the table is written as an item tree instead: 0 every row was\n"
    "written, 2 DIR cannot be created or opened, 3 some rows were not written; the others\n"
    "as above. Its JSON summary holds total, written, failed, firstError, failures (buyid\n"
    "and error of each), seconds and interrupted.";

}  // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandOptions options;
    CLI::App app(std::string(kDescription), "varnel-convert");
    app.set_version_flag("--version", std::string(kVersionText));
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
        const int code = app.exit(error, out, err);
        if (code == 0) return {std::nullopt, kAllConverted, out.str()};
        // Our own messages all start with the program's name; CLI11's first line is no exception.
        return {std::nullopt, kUsageError, "varnel-convert: " + err.str()};
    }
    return {options, kAllConverted, {}};
}

}  // namespace varnel::convert::cli
