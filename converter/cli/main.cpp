// varnel-convert: the conversion run from a terminal.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <iostream>

#include "command_line.hpp"
#include "convert_command.hpp"

namespace {

constexpr int kInterruptedStatus = varnel::convert::cli::kInterrupted;
std::atomic<bool> stopRequested = false;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

constexpr char kStoppedAtOnce[] =
    "\nvarnel-convert: stopped at once by a second signal; a later run adds the items not added "
    "yet\n";

extern "C" void requestStop(int) {
    if (!stopRequested.exchange(true)) return;
    // Only async-signal-safe calls from here on: the program may be anywhere.
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, kStoppedAtOnce, sizeof kStoppedAtOnce - 1);
    ::_exit(kInterruptedStatus);
}

// SIGINT and SIGTERM end the run after the current batch. Interrupted system calls restart, so a
// statement under way is not failed by the signal; a second signal ends the program at once,
// saying so.
void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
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
