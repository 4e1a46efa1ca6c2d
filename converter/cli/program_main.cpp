/*
 * Parses the arguments and, when they ask for a run, starts the command with one static atomic
 * flag through which the stop handlers ask it to end.
 */
#include <atomic>

#include "command_line.hpp"
#include "convert_command.hpp"
#include "program_platform.hpp"

namespace varnel::convert::cli {
namespace {

// Set from a signal handler or a console control thread.
std::atomic<bool> stopRequested = false;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

}  // namespace

int runProgram(int argc, const char* const* argv) {
    std::ostream& out = standardOutput();
    std::ostream& err = standardError();
    const int terminalWidth = standardOutputWidth();
    // A width of 0, as for a file or pipe, falls back to kHelpWidthOffTerminal.
    const auto parsed =
        parseCommandLine(argc, argv, terminalWidth > 0 ? terminalWidth : kHelpWidthOffTerminal);
    // Without options there is nothing to run: a message with status 0 goes to standard output,
    // any other to standard error.
    if (!parsed.options) {
        (parsed.exitStatus == 0 ? out : err) << parsed.message << std::flush;
        return parsed.exitStatus;
    }
    // Must precede the command, or a stop request during it would not set the flag.
    installStopHandlers(stopRequested);
    const int status =
        runConvertCommand(*parsed.options, standardErrorTerminal(), stopRequested, out, err);
    out.flush();
    return status;
}

}  // namespace varnel::convert::cli
