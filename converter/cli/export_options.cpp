/*
 * Registers the export's two options with CLI11, so that their values land in `options` and a
 * refused combination already fails while the command line is parsed.
 */
#include "export_options.hpp"

namespace varnel::convert::cli {

void addExportOptions(CLI::App& app, CommandOptions& options, CLI::Option* dryRun) {
    CLI::Option* exportFolder =
        app.add_option("--export", options.exportFolder,
                       "Write furniture_template as an item tree into DIR (created with its "
                       "parents when missing; an existing DIR may hold item folders only), one "
                       "folder per row named by its buyid, instead of a run")
            ->type_name("DIR")
            ->check([](const std::string& dir) {
                // CLI11 takes a returned text as the error to report and an empty one as
                // acceptance.
                return dir.empty() ? std::string("DIR is empty") : std::string();
            })
            ->excludes(dryRun);
    // needs() works one way: --force alone is refused, --export alone is accepted.
    app.add_flag("--force", options.force, "With --export: replace item files that exist")
        ->needs(exportFolder);
}

}  // namespace varnel::convert::cli
