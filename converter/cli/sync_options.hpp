// The command line's --diff and --update.
#pragma once

#include <string_view>

#include "command_line.hpp"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace varnel::convert::cli {

/// What --help says of --diff and --update, their output and their exit statuses.
extern const std::string_view kSyncFooter;

/// Adds --diff and --update to `app`, filling `options`; --diff excludes `dryRun` and `list`
/// (it writes nothing anyway), --update excludes `list`.
void addSyncOptions(CLI::App& app, CommandOptions& options, CLI::Option* dryRun, CLI::Option* list);

}  // namespace varnel::convert::cli
