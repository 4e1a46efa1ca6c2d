// Drives a running Glyphwright.exe from another process, as a user would: sets texts, clicks the
// buttons, presses Tab, reads and dismisses the message box, and reports what the window shows.
//
//   glyphwright_window_driver <steps>
// <steps> is a JSON array of objects {"do": ...}; the answers go to the standard output as one
// JSON array (ASCII, characters escaped), one answer per step. Glyphwright.exe is started from the
// driver's own folder and closed at the end. Exit status 0, or 1 with a reason on stderr.
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "frm_char_maker_ids.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// With this deleter, the unique_ptr below stores a plain HANDLE, since remove_pointer_t of HANDLE
// is void. It closes only the driver's reference: closing a process handle does not end the
// process, so ~Driver does that separately.
struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// CommandLineToArgvW returns its pointer array and the strings in one block, so a single LocalFree
// releases all of it. The arguments are valid only while their owner lives.
struct LocalFreer {
    void operator()(void* memory) const noexcept { LocalFree(memory); }
};

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call measures and the second converts. The length is passed explicitly, so no
    // terminating zero is counted or written. The API rejects a length of 0, hence the early
    // return for empty text.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

// The reverse of utf8(), with the same measure-then-convert pair. The three bytes E2 82 AC, for
// instance, become the single unit U+20AC.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring characters(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), characters.data(),
                        size);
    return characters;
}

// Through WM_GETTEXT, which reaches another process's controls (GetWindowText does not).
std::wstring textOf(HWND window) {
    // The length excludes the terminating zero while the size given to WM_GETTEXT includes it,
    // hence the extra place. For "65" the length is 2, the buffer 3 and the copied count 2, and
    // the resize drops the zero.
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                     reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

// A class name longer than 63 characters comes back cut. The names compared in this driver are far
// shorter.
std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Looks every 20 ms until `found` gives a value or `limit` has passed. The limits are long: a
// loaded machine slows Wine down, and a wait that succeeds ends at once.
template <typename Found>
auto waitFor(Found found, std::chrono::milliseconds limit = 60s) -> decltype(found()) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The value itself is the test, so a null HWND, FALSE or false means "not yet". Looking
        // before checking the clock guarantees at least one attempt, whatever the limit.
        if (auto value = found()) return value;
        // A timeout yields the empty value of the same type (nullptr, 0 or false) and throws
        // nothing, so a caller that cares must test the result.
        if (std::chrono::steady_clock::now() > end) return {};
        std::this_thread::sleep_for(20ms);
    }
}

// Carries the wanted class into the enumeration callback and the match back out through its one
// LPARAM. `found` stays null when nothing matches.
struct WindowSearch {
    const wchar_t* className;
    HWND found;
};

BOOL CALLBACK matchVisibleWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    if (IsWindowVisible(window) && classOf(window) == search->className) {
        // Returning FALSE ends the enumeration, so the first match is the one kept.
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND visibleWindowOfThread(DWORD thread, const wchar_t* className) {
    WindowSearch search{className, nullptr};
    // The return value is no sign of failure here: it is also FALSE when the callback stops at a
    // match. Only search.found tells the outcome.
    EnumThreadWindows(thread, matchVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Owns one running program and performs the steps on its window. State carries over from step to
// step, as the texts and the focus stay where the last step left them. After "close" the window
// handle is no longer usable, so that step belongs at the end.
class Driver {
public:
    explicit Driver(const std::wstring& program) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        // CreateProcessW may write into its command line, so it gets a modifiable string. The
        // quotes keep a path with blanks together as one argument.
        std::wstring commandLine = L"\"" + program + L"\"";
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, &startup, &started))
            throw std::runtime_error("cannot start Glyphwright.exe");
        process_.reset(started.hProcess);
        // The thread's handle is closed when the constructor ends. Its id is enough for finding
        // windows and asking for the focus.
        OwnedHandle thread(started.hThread);
        thread_ = started.dwThreadId;
        // A loaded machine can take Wine well over half a minute to start a program: block
        // until its first message loop waits for input, then look for the window.
        WaitForInputIdle(process_.get(), 150'000);
        window_ = waitFor(
            [this] { return visibleWindowOfThread(thread_, GLYPHWRIGHT_WINDOW_CLASS); }, 60s);
        if (window_ == nullptr) throw std::runtime_error("frmCharMaker did not appear");
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    ~Driver() {
        // A wait of 0 ms only asks whether the process still runs. After a successful "close"
        // nothing is left to do; when a step has thrown, this keeps the program from outliving the
        // driver.
        if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.get(), 1);
    }

    // Hands one step to its method. A missing "do" or an unknown name throws, which ends the whole
    // run in main() with status 1 and no answers printed.
    json run(const json& step) {
        const std::string what = step.at("do");
        if (what == "ansiCodePage") return GetACP();
        if (what == "layout") return layout();
        if (what == "focus") return focusedId();
        if (what == "tab") return tab();
        if (what == "make") return make(step);
        if (what == "retrieve") return retrieve(wide(step.at("chartext")));
        // Retrieve char on what Make char has just given.
        if (what == "retrieve-made") return retrieve(textOf(control(IDC_OUTPUTCHARID)));
        if (what == "pixels") return pixels(step.at("at"));
        if (what == "close") return close();
        throw std::runtime_error("unknown step " + what);
    }

private:
    HWND control(int id) const { return GetDlgItem(window_, id); }

    json layout() const {
        json controls = json::array();
        // From the top of the windows' stack down.
        for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            RECT place{};
            GetWindowRect(child, &place);
            // GetWindowRect gives screen coordinates. Mapping the rectangle as two points makes
            // them relative to the client area, the same terms in which the controls are placed.
            MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
            // The button type is read from the low four style bits of every child, whatever its
            // class. A label's SS_LEFTNOWORDWRAP is 12 there, which matches neither BS_OWNERDRAW
            // (11) nor BS_DEFPUSHBUTTON (1), so both flags stay false for it.
            const auto style = GetWindowLongPtrW(child, GWL_STYLE);
            controls.push_back(
                {{"id", GetDlgCtrlID(child)},
                 {"class", utf8(classOf(child))},
                 {"text", utf8(textOf(child))},
                 {"rect",
                  {place.left, place.top, place.right - place.left, place.bottom - place.top}},
                 {"tabStop", (style & WS_TABSTOP) != 0},
                 {"ownerDrawn", (style & BS_TYPEMASK) == BS_OWNERDRAW},
                 {"defaultButton", (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON}});
        }
        RECT client{}, frame{};
        // A client rectangle starts at 0, 0, so its right and bottom are the width and height
        // reported below.
        GetClientRect(window_, &client);
        GetWindowRect(window_, &frame);
        POINT origin{0, 0};
        ClientToScreen(window_, &origin);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
        const auto style = GetWindowLongPtrW(window_, GWL_STYLE);
        return {{"caption", utf8(textOf(window_))},
                {"dpi", GetDpiForWindow(window_)},
                {"client", {client.right, client.bottom}},
                {"clientOrigin", {origin.x, origin.y}},
                {"frameCentre", {(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2}},
                {"workCentre",
                 {(monitor.rcWork.left + monitor.rcWork.right) / 2,
                  (monitor.rcWork.top + monitor.rcWork.bottom) / 2}},
                {"closeBox", (style & WS_SYSMENU) != 0},
                {"minimiseBox", (style & WS_MINIMIZEBOX) != 0},
                {"maximiseBox", (style & WS_MAXIMIZEBOX) != 0},
                {"sizingBorder", (style & WS_THICKFRAME) != 0},
                {"controls", controls}};
    }

    // The colours on the screen at client points [x, y], as "RRGGBB".
    json pixels(const json& points) const {
        // RDW_UPDATENOW has the window and its controls repaint before the call returns. The pause
        // after it leaves time for the result to reach the screen, which is where the pixels are
        // read.
        RedrawWindow(window_, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        std::this_thread::sleep_for(300ms);
        const HDC screen = GetDC(nullptr);
        json colours = json::array();
        for (const json& point : points) {
            POINT at{point.at(0), point.at(1)};
            ClientToScreen(window_, &at);
            // A COLORREF keeps red in its lowest byte, so the channels are taken out one by one:
            // 0x00C8A465 is written as "65A4C8". A point that cannot be read gives CLR_INVALID,
            // which comes out as "FFFFFF".
            const COLORREF colour = GetPixel(screen, at.x, at.y);
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X%02X%02X", GetRValue(colour), GetGValue(colour),
                          GetBValue(colour));
            colours.push_back(hex);
        }
        ReleaseDC(nullptr, screen);
        return colours;
    }

    HWND focus() const {
        // GetFocus would answer only for the driver's own thread. If this call fails, the zeroed
        // structure gives null, which waitFor takes as "not yet".
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(thread_, &info);
        return info.hwndFocus;
    }

    // The window takes the focus once the platform has activated it, which may lag its showing.
    json focusedId() const {
        return GetDlgCtrlID(waitFor([this] { return focus(); }, 30s));
    }

    json tab() const {
        const HWND before = waitFor([this] { return focus(); }, 30s);
        if (before == nullptr) return 0;
        // Posted, so that the keys pass through the program's message loop, where IsDialogMessageW
        // turns Tab into a move of the focus. The last argument holds a repeat count of 1 and scan
        // code 0x0F; the release also sets the two top bits, for "was down" and "going up".
        PostMessageW(before, WM_KEYDOWN, VK_TAB, 0x000F0001);
        PostMessageW(before, WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001u));
        // A moment without any focus counts as no change yet. If the focus never moves, the wait
        // runs out and the old control's id is the answer.
        waitFor([&] { return focus() != before ? focus() : nullptr; }, 30s);
        return focusedId();
    }

    void setText(int id, const std::wstring& text) const {
        // Sent rather than posted: the text is in place when the call returns, before any click
        // that follows.
        SendMessageW(control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    static json readMessageBox(HWND box) {
        json texts = json::array(), buttons = json::array();
        bool icon = false;
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            if (!IsWindowVisible(child)) continue;
            const std::wstring kind = classOf(child);
            const auto style = GetWindowLongPtrW(child, GWL_STYLE);
            // A message box can hold an icon control with no picture in it, so the control is
            // asked for its icon. An icon control never reaches the text branch.
            if (_wcsicmp(kind.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON)
                icon = icon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
            else if (_wcsicmp(kind.c_str(), L"Static") == 0 && !textOf(child).empty())
                texts.push_back(utf8(textOf(child)));
            else if (_wcsicmp(kind.c_str(), L"Button") == 0)
                buttons.push_back(utf8(textOf(child)));
        }
        return {{"title", utf8(textOf(box))},
                {"texts", texts},
                {"icon", icon},
                {"buttons", buttons},
                {"owned", GetWindow(box, GW_OWNER) != nullptr}};
    }

    // Clicks Make char and waits for whichever comes first, a message box or a new output text. A
    // step without "charID" uses the text already in the box.
    json make(const json& step) const {
        if (step.contains("charID")) setText(IDC_CHARID, wide(step["charID"]));
        const std::wstring previous = L"previous";
        // A marker that no single character can equal, so any result shows as a change, even the
        // empty text that code 0 gives. If it is still there after a message, the click left the
        // output alone.
        setText(IDC_OUTPUTCHARID, previous);
        // Posted, because an invalid code opens a modal box inside the click's handler. A sent
        // click would not return until that box closed, and closing it is the driver's own job
        // below.
        PostMessageW(control(IDC_CMDMAKE), BM_CLICK, 0, 0);
        json message = nullptr;
        const bool answered = waitFor([&] {
            if (const HWND box = visibleWindowOfThread(thread_, L"#32770")) {
                message = readMessageBox(box);
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                // Waits until the box is gone, so that the next step cannot find it and take it
                // for its own.
                waitFor([box] { return IsWindow(box) ? FALSE : TRUE; });
                return true;
            }
            return textOf(control(IDC_OUTPUTCHARID)) != previous;
        });
        return {{"answered", answered},
                {"charID", utf8(textOf(control(IDC_CHARID)))},
                {"outPutCharID", utf8(textOf(control(IDC_OUTPUTCHARID)))},
                {"message", message}};
    }

    json retrieve(const std::wstring& charText) const {
        setText(IDC_CHARTEXT, charText);
        // No answer of Retrieve char is empty.
        setText(IDC_CHARCODE, L"");
        PostMessageW(control(IDC_COMMAND1), BM_CLICK, 0, 0);
        // The result is not checked: if no code arrives in time, the answer is the empty text set
        // above.
        waitFor([&] { return !textOf(control(IDC_CHARCODE)).empty(); });
        return utf8(textOf(control(IDC_CHARCODE)));
    }

    json close() const {
        PostMessageW(window_, WM_CLOSE, 0, 0);
        // Starts as "still running", so a program that does not end in time is reported with
        // "ended" false.
        DWORD exitCode = STILL_ACTIVE;
        if (WaitForSingleObject(process_.get(), 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_.get(), &exitCode);
        return {{"ended", exitCode != STILL_ACTIVE}, {"exitCode", exitCode}};
    }

    // Still open while the destructor's body runs, as members are destroyed after it.
    OwnedHandle process_;
    DWORD thread_ = 0;
    HWND window_ = nullptr;
};

std::wstring programBeside(const wchar_t* fileName) {
    std::wstring self(MAX_PATH, L'\0');
    // The returned length cuts the buffer down to the path. Keeping everything up to the last
    // backslash turns C:\t\driver.exe into C:\t\Glyphwright.exe.
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return self.substr(0, self.find_last_of(L'\\') + 1) + fileName;
}

}  // namespace

int main() {
    try {
        int count = 0;
        std::unique_ptr<LPWSTR, LocalFreer> arguments(
            CommandLineToArgvW(GetCommandLineW(), &count));
        // The count includes the driver's own name, so 2 means exactly one argument.
        if (count != 2) throw std::runtime_error("usage: glyphwright_window_driver <steps>");
        // Parsed before the Driver is made, so malformed steps fail without starting the program.
        const json steps = json::parse(utf8(arguments.get()[1]));
        Driver driver(programBeside(L"Glyphwright.exe"));
        json answers = json::array();
        for (const json& step : steps) answers.push_back(driver.run(step));
        // Written only once every step has answered, so the output is either the complete array or
        // nothing.
        const std::string out = answers.dump(-1, ' ', true) + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "glyphwright_window_driver: %s\n", failure.what());
        return 1;
    }
}
