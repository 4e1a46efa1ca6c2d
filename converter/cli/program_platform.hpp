// What varnel-convert needs of the system it runs on: stop requests, the terminal that standard
// error goes to, standard streams that carry UTF-8 text intact, and where its files and remedies
// are. One implementation per platform: program_platform_posix.cpp, win32/program_platform.cpp.
#pragma once

#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "convert_command.hpp"

namespace varnel::convert::cli {

/// Written to standard error when a second stop request ends the program at once.
inline constexpr std::string_view kStoppedAtOnceText =
    "\nvarnel-convert: stopped at once by a second signal; a later run adds the items not added "
    "yet\n";

/// Makes the system's stop requests (SIGINT and SIGTERM; on Windows Ctrl+C, Ctrl+Break and
/// closing the console) set `stopRequested`, which must live as long as the program; a second
/// request writes kStoppedAtOnceText to standard error and ends the program with kInterrupted.
void installStopHandlers(std::atomic<bool>& stopRequested);

/// Whether standard error is a terminal that can redraw a line in place, and its width.
TerminalInfo standardErrorTerminal();

/// Standard output and standard error as streams that take UTF-8 text and show it unchanged on
/// a terminal, or pass the bytes on unchanged to a file or pipe. Standard error flushes at once.
std::ostream& standardOutput();
std::ostream& standardError();

/// The width of the terminal that standard output goes to, or 0 when it goes elsewhere.
int standardOutputWidth();

/// The folder holding the running program's executable, or an empty path when the system does
/// not say.
std::filesystem::path programFolder();

/// Where the file holding the statement that creates furniture_template ships (ends the
/// missing-table hint when no copy is found near the program).
std::string_view schemaFileShipping();

/// What installs the ODBC driver "MySQL ODBC 3.51 Driver" on this system (ends the missing-driver
/// hint).
std::string_view missingDriverRemedy();

/// The whole program: reads the command line `argv[1..argc-1]` (UTF-8), runs and returns the exit
/// status.
int runProgram(int argc, const char* const* argv);

}  // namespace varnel::convert::cli
