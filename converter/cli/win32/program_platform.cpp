// varnel-convert's system part on Windows: console control events, the console's width, and
// standard streams that write UTF-16 to a console and UTF-8 bytes unchanged anywhere else.
#include <windows.h>

#include <filesystem>
#include <string>

#include "program_platform.hpp"
#include "settings/wide_text.hpp"

namespace varnel::convert::cli {
namespace {

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// Bytes at the end of `text` that begin a UTF-8 sequence still missing bytes: they wait for the
// next write, so that a character split between two writes reaches the console whole.
std::size_t incompleteTail(const std::string& text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// A stream buffer on a standard handle: UTF-8 in, WriteConsoleW on a console (which shows any
// character whatever the console's code page), the bytes as they are through WriteFile
// otherwise (a pipe or file gets the same text as on Linux, "\n" line ends included).
class StandardHandleBuffer : public std::streambuf {
public:
    explicit StandardHandleBuffer(DWORD which)
        : handle_(GetStdHandle(which)), console_(isConsole(handle_)) {}
    StandardHandleBuffer(const StandardHandleBuffer&) = delete;
    StandardHandleBuffer& operator=(const StandardHandleBuffer&) = delete;
    ~StandardHandleBuffer() override { writeOut(true); }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        pending_.push_back(traits_type::to_char_type(c));
        if (pending_.size() >= kBatch) writeOut(false);
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<std::size_t>(count));
        if (pending_.size() >= kBatch) writeOut(false);
        return count;
    }

    int sync() override { return writeOut(false) ? 0 : -1; }

private:
    static constexpr std::size_t kBatch = 4096;

    // Writes what is pending (but an incomplete last character unless `all`); false on a failed
    // write, whose text is dropped as a closed pipe's would be.
    bool writeOut(bool all) {
        if (handle_ == INVALID_HANDLE_VALUE || handle_ == nullptr) {
            pending_.clear();
            return false;
        }
        const std::size_t complete =
            pending_.size() - (all || !console_ ? 0 : incompleteTail(pending_));
        bool written = true;
        if (console_) {
            const std::wstring wide =
                settings::widen(std::string_view(pending_).substr(0, complete));
            for (std::size_t at = 0; written && at < wide.size();) {
                DWORD done = 0;
                written = WriteConsoleW(handle_, wide.data() + at,
                                        static_cast<DWORD>(wide.size() - at), &done, nullptr) &&
                          done > 0;
                at += done;
            }
        } else {
            for (std::size_t at = 0; written && at < complete;) {
                DWORD done = 0;
                written = WriteFile(handle_, pending_.data() + at,
                                    static_cast<DWORD>(complete - at), &done, nullptr) &&
                          done > 0;
                at += done;
            }
        }
        pending_.erase(0, complete);
        return written;
    }

    HANDLE handle_;  // owned by the process, not by this buffer
    bool console_;
    std::string pending_;
};

struct StandardStream {
    explicit StandardStream(DWORD which) : buffer(which), stream(&buffer) {}
    StandardHandleBuffer buffer;
    std::ostream stream;
};

std::atomic<bool>* stopFlag = nullptr;
std::wstring stoppedAtOnceWide;  // made before any event can come

void writeStoppedAtOnce() {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD done = 0;
    if (isConsole(err)) {
        WriteConsoleW(err, stoppedAtOnceWide.data(), static_cast<DWORD>(stoppedAtOnceWide.size()),
                      &done, nullptr);
    } else {
        WriteFile(err, kStoppedAtOnceText.data(), static_cast<DWORD>(kStoppedAtOnceText.size()),
                  &done, nullptr);
    }
}

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI onConsoleControl(DWORD event) noexcept {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (stopFlag->exchange(true)) {
        writeStoppedAtOnce();
        TerminateProcess(GetCurrentProcess(), kInterrupted);
    }
    // The system ends the process as soon as this returns from a close event: holding the
    // thread lets the run finish its batch and commit it (within the time the system allows).
    if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void installStopHandlers(std::atomic<bool>& stopRequested) {
    stoppedAtOnceWide = settings::widen(kStoppedAtOnceText);
    stopFlag = &stopRequested;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

// The self-updating line erases with an escape sequence, which a console shows only with virtual
// terminal processing on; a console that cannot turn it on (before Windows 10) gets plain output.
TerminalInfo standardErrorTerminal() {
    TerminalInfo terminal;
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!isConsole(err) || !GetConsoleMode(err, &mode) ||
        !SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return terminal;
    terminal.stderrIsTerminal = true;
    if (GetConsoleScreenBufferInfo(err, &info) && info.srWindow.Right > info.srWindow.Left)
        terminal.width = info.srWindow.Right - info.srWindow.Left + 1;
    return terminal;
}

std::ostream& standardOutput() {
    static StandardStream out(STD_OUTPUT_HANDLE);
    return out.stream;
}

std::ostream& standardError() {
    static StandardStream err(STD_ERROR_HANDLE);
    err.stream.setf(std::ios_base::unitbuf);  // as std::cerr: nothing waits in the buffer
    return err.stream;
}

int standardOutputWidth() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!isConsole(out) || !GetConsoleScreenBufferInfo(out, &info) ||
        info.srWindow.Right <= info.srWindow.Left)
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

std::filesystem::path programFolder() {
    std::wstring module(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (length == 0) return {};
        if (length < module.size()) {
            module.resize(length);
            return std::filesystem::path(module).parent_path();
        }
        module.resize(module.size() * 2);
    }
}

std::string_view schemaFileShipping() {
    return "the varnel-convert zip holds it beside varnel-convert.exe";
}

std::string_view missingDriverRemedy() {
    return "install a MySQL or MariaDB ODBC driver (MySQL Connector/ODBC or MariaDB "
           "Connector/ODBC) "
           "and register it under that name";
}

}  // namespace varnel::convert::cli
