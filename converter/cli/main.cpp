// varnel-convert: the conversion run from a terminal.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <iostream>

#include "command_line.hpp"
#include "convert_command.hpp"

namespace {

std::atomic<bool> stopRequested = false;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void requestStop(int) {
    stopRequested.store(true);
}

// SIGINT and SIGTERM end the run after the current batch. Interrupted system calls restart, so a
// statement under way is not failed by the signal; a second signal ends the program at once.
void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

varnel::convert::cli::TerminalInfo standardErrorTerminal() {
    varnel::convert::cli::TerminalInfo terminal;
    terminal.stderrIsTerminal = isatty(STDERR_FILENO) == 1;
    winsize size{};
    if (terminal.stderrIsTerminal && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0) {
        terminal.width = size.ws_col;
    }
    return terminal;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = varnel::convert::cli::parseCommandLine(argc, argv);
    if (!parsed.options) {
        (parsed.exitStatus == 0 ? std::cout : std::cerr) << parsed.message << std::flush;
        return parsed.exitStatus;
    }
    installStopHandlers();
    return varnel::convert::cli::runConvertCommand(*parsed.options, standardErrorTerminal(),
                                                   stopRequested, std::cout, std::cerr);
}
