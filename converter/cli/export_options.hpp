// The command-line options of the export (--export DIR, --force).
#pragma once

#include <CLI/CLI.hpp>

#include "command_line.hpp"

namespace varnel::convert::cli {

/// Adds --export and --force to `app`, filling `options`; the export excludes `dryRun`.
void addExportOptions(CLI::App& app, CommandOptions& options, CLI::Option* dryRun);

}  // namespace varnel::convert::cli
