/*
 * Registers the two synchronising flags with CLI11 and holds their help text. The flags only fill
 * `options`; which of them may be combined is settled by exclusions, so a refused pair does not
 * get past parsing. kSyncFooter has external linkage through its extern declaration in the header
 * included here; without that, a const at namespace scope would be visible in this file alone.
 */
#include "sync_options.hpp"

#include <CLI/CLI.hpp>

namespace varnel::convert::cli {

// Paragraphs on one line each: --help wraps them to the width it has.
const std::string_view kSyncFooter =
    "--diff compares the item folders with the table and writes nothing: new items (a folder "
    "whose name no row holds), changed items (each differing field with its stored and new "
    "value, control characters escaped), names that more than one row holds, and rows without "
    "a folder. Names are matched as the run matches them. It exits 0 when the tree and the "
    "table are in step, 4 when they are not, 3 when some items could not be read or compared. "
    "For example:\n"
    "  changed 102 (row 2)\n"
    "      name: \"Chair 102\\r\\n\" -> \"Armchair 102\\r\\n\"\n"
    "  without folder 907 (row 14)\n"
    "  Not in step: 0 new, 1 changed, 2 unchanged of the 3 folders; 1 row without a folder "
    "(kept).\n"
    "--update is the run, and in addition writes each changed item's values over its row (the "
    "converter's columns only, never id or any other column). A name held by more than one row "
    "is left alone; rows without a folder are reported and kept. With --dry-run it says what it "
    "would add and change, writing nothing. Its summary gives added, updated, unchanged, failed "
    "and the first error. With --json both print one object: mode, dryRun, inStep, total, "
    "added, updated, unchanged, failed, firstError, seconds, interrupted, new, changed, "
    "duplicated, sameName, withoutFolder, emptyFolders.";

void addSyncOptions(CLI::App& app, CommandOptions& options, CLI::Option* dryRun,
                    CLI::Option* list) {
    CLI::Option* diff = app.add_flag(
        "--diff", options.diff, "Compare the tree with the table field by field; write nothing");
    CLI::Option* update = app.add_flag("--update", options.update,
                                       "The run, and the changed items' rows updated in place");
    // CLI11 records an exclusion on both options, so the order on the command line does not
    // matter: `dryRun` before --diff is refused as well.
    diff->excludes(update)->excludes(dryRun)->excludes(list);
    // `dryRun` is not excluded here: together with --update it forms a mode of its own,
    // SyncMode::updateDryRun.
    update->excludes(list);
}

}  // namespace varnel::convert::cli
