/*
 * Provides the system-dependent half of the program through POSIX calls. A signal handler and the
 * running command share one atomic flag: the first signal only sets it and leaves the command to
 * end in its own time, the second ends the process. The terminal queries fall back to defaults or
 * 0 when a stream is no terminal, so callers need no error handling.
 */
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <system_error>

#include "program_platform.hpp"

namespace varnel::convert::cli {
namespace {

std::atomic<bool>* stopFlag = nullptr;

extern "C" void requestStop(int) {
    // exchange() gives the earlier value, so just one signal sees false and returns; a SIGTERM
    // after a SIGINT counts as the second.
    if (!stopFlag->exchange(true)) return;
    // Only async-signal-safe calls from here on: the program may be anywhere.
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, kStoppedAtOnceText.data(), kStoppedAtOnceText.size());
    ::_exit(kInterrupted);
}

}  // namespace

// Interrupted system calls restart, so a statement under way is not failed by the signal.
void installStopHandlers(std::atomic<bool>& stopRequested) {
    // Set before the handlers are installed, since requestStop dereferences it without a check.
    stopFlag = &stopRequested;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

TerminalInfo standardErrorTerminal() {
    TerminalInfo terminal;
    terminal.stderrIsTerminal = isatty(STDERR_FILENO) == 1;
    winsize size{};
    // When the size is unknown or 0 columns, the width keeps TerminalInfo's default.
    if (terminal.stderrIsTerminal && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0) {
        terminal.width = size.ws_col;
    }
    return terminal;
}

// A terminal takes UTF-8 as it is.
std::ostream& standardOutput() {
    return std::cout;
}

// std::cerr has unitbuf set, which gives the immediate flush the header promises.
std::ostream& standardError() {
    return std::cerr;
}

int standardOutputWidth() {
    winsize size{};
    if (isatty(STDOUT_FILENO) != 1 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

std::filesystem::path programFolder() {
    std::error_code error;
    // Linux's link to the running executable; the error_code overload reports a failed read
    // instead of throwing.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

std::string_view schemaFileShipping() {
    // VARNEL_SCHEMA_FILE has to be a string literal: it is joined to the text at compile time, so
    // the view stays valid.
    return "the varnel-convert package installs it as " VARNEL_SCHEMA_FILE;
}

std::string_view missingDriverRemedy() {
    return "it is MariaDB Connector/ODBC from the Debian package odbc-mariadb, registered with "
           "odbcinst under that name (installing the varnel-convert package does both)";
}

}  // namespace varnel::convert::cli
