// Works VarnelConvertor.exe's windows like a user and prints, as one JSON object, what they
// showed: places, texts, colours, focus, message boxes and the exit status. The window tests
// (convertor_window_test.cpp) start it under Wine and compare.
//
//   convertor-window-driver <program.exe> [--close] [--input <text>] [--close-during-run]
//
// --close closes the main window at once; otherwise the driver puts <text> (when given) into
// inputLoc and clicks cmdConvert, then follows the progress window and the boxes to the end.
// --close-during-run closes both windows while the run goes on and again behind its box.
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convertor_controls.hpp"
#include "settings/wide_text.hpp"

namespace {

using nlohmann::json;
using varnel::settings::narrow;
using varnel::settings::widen;
using namespace std::chrono_literals;

// Holds the process and thread handles that CreateProcessW gives to run(). The process handle has
// to stay open until the end, because the waits and the exit code are read through it.
struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using HandleOwner = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// A device context from GetDC goes back with ReleaseDC, whereas one from CreateCompatibleDC is
// deleted, hence a type for each. Copies are barred because two owners would release the same
// context twice.
struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ScreenDc() = default;
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    ~ScreenDc() { ReleaseDC(nullptr, dc); }
};

/// A memory device context, deleted with its owner.
struct MemoryDc {
    HDC dc;
    // A new memory context starts with a one-pixel monochrome bitmap, so a bitmap of the wanted
    // size has to be selected before drawing into it.
    explicit MemoryDc(HDC like) : dc(CreateCompatibleDC(like)) {}
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc() { DeleteDC(dc); }
};

/// Selects an object into a device context while it lives.
struct Selection {
    HDC dc;
    HGDIOBJ previous;
    // Keeps the object it displaces and puts it back at the end. An owned bitmap must be declared
    // before its Selection: destruction runs in reverse, so the bitmap is deselected first and
    // deleted afterwards.
    Selection(HDC into, HGDIOBJ object) : dc(into), previous(SelectObject(into, object)) {}
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection() { SelectObject(dc, previous); }
};

struct GdiDeleter {
    void operator()(HGDIOBJ object) const noexcept { DeleteObject(object); }
};

/// The text of a window of the other process (WM_GETTEXT: GetWindowTextW gives only captions).
std::string text(HWND window) {
    // Stays 0 when the other process does not answer within five seconds, so a hung window yields
    // an empty text instead of blocking the driver.
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 5000, &length);
    // One more than the text length, because the size passed with WM_GETTEXT includes the
    // terminating null: "OK" has length 2 and needs a buffer of 3.
    std::wstring buffer(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                        SMTO_BLOCK, 5000, &copied);
    // WM_GETTEXT returns the characters copied without the null. Cutting to that count also covers
    // a text that became shorter between the two messages.
    buffer.resize(copied);
    return narrow(buffer);
}

// The zeroed buffer turns a failed call into an empty string, which equals none of the class names
// compared here.
std::string className(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return narrow(name);
}

/// `window`'s rectangle in the client coordinates of `parent`.
json placeIn(HWND window, HWND parent) {
    RECT rect;
    GetWindowRect(window, &rect);
    // The RECT is passed as two points, so both corners are converted from screen coordinates
    // (null as the source window) in one call.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    // Gives left, top, width and height: corners (10, 20) and (110, 45) become [10, 20, 100, 25].
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Red sits in the lowest byte of a COLORREF, so printing the number directly would reverse the
// order. RGB(0x25, 0xAF, 0xBA) gives "25AFBA"; six digits and the null fit the buffer.
std::string hexColour(COLORREF colour) {
    char buffer[8];
    snprintf(buffer, sizeof buffer, "%02X%02X%02X", GetRValue(colour), GetGValue(colour),
             GetBValue(colour));
    return buffer;
}

/// The colour on screen at client point (x, y) of `window`.
std::string pixel(HWND window, int x, int y) {
    // Reads the screen and not the window's own context, so the window has to be painted and
    // uncovered at this point.
    POINT point{x, y};
    ClientToScreen(window, &point);
    ScreenDc screen;
    return hexColour(GetPixel(screen.dc, point.x, point.y));
}

// Carries the search through EnumWindows' one LPARAM: process and windowClass go in, window comes
// out and remains null without a match.
struct Found {
    DWORD process;
    const wchar_t* windowClass;
    HWND window = nullptr;
};

BOOL CALLBACK matchTopWindow(HWND window, LPARAM parameter) {
    auto& wanted = *reinterpret_cast<Found*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // TRUE continues the enumeration and FALSE ends it, so the first match wins. The buffer above
    // holds 63 characters plus the null, which limits the class names that can be sought.
    if (owner != wanted.process || wcscmp(name, wanted.windowClass) != 0) return TRUE;
    wanted.window = window;
    return FALSE;
}

/// The top-level window of `windowClass` that belongs to `process`, or null.
HWND topWindow(DWORD process, const wchar_t* windowClass) {
    Found found{process, windowClass};
    // EnumWindows also returns FALSE when the callback stops it on a match, so its result says
    // nothing useful here; found.window does.
    EnumWindows(&matchTopWindow, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

/// Sum of the colour differences between the screen under `area` and `icon` drawn over the
/// colour of the area's top-left pixel.
std::int64_t iconDistance(const RECT& area, HICON icon) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    ScreenDc screen;
    const MemoryDc memoryDc(screen.dc);
    HDC memory = memoryDc.dc;
    // Made compatible with the screen and not with the memory context, whose initial monochrome
    // bitmap would give a monochrome copy.
    std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiDeleter> bitmap(
        CreateCompatibleBitmap(screen.dc, width, height));
    const Selection drawing(memory, bitmap.get());
    // The comparison relies on this corner lying outside the icon's shape. Then the right icon,
    // drawn over the same colour, comes out close to distance 0.
    const COLORREF backdrop = GetPixel(screen.dc, area.left, area.top);
    std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiDeleter> brush(CreateSolidBrush(backdrop));
    RECT all{0, 0, width, height};
    FillRect(memory, &all, brush.get());
    // DI_NORMAL combines mask and image, so the icon's transparent parts keep the backdrop filled
    // in above and match the screen there.
    DrawIconEx(memory, 0, 0, icon, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0,
               nullptr, DI_NORMAL);
    std::int64_t distance = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF a = GetPixel(memory, x, y),
                           b = GetPixel(screen.dc, area.left + x, area.top + y);
            // Adds the absolute difference of each channel: a black pixel against a white one
            // counts 3 * 255 = 765.
            distance += std::abs(GetRValue(a) - GetRValue(b)) +
                        std::abs(GetGValue(a) - GetGValue(b)) +
                        std::abs(GetBValue(a) - GetBValue(b));
        }
    return distance;
}

/// A message box: title, text, buttons and which standard icon it shows ("none" without one).
json messageBox(HWND box) {
    // 0xFFFF is the control id of the message text in a standard message box.
    json report{{"title", text(box)}, {"text", text(GetDlgItem(box, 0xFFFF))}};
    std::string icon = "none";
    json buttons = json::array();
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        // Hidden buttons are left out, so the list holds what a user could click.
        if (className(child) == "Button" && IsWindowVisible(child)) buttons.push_back(text(child));
        // The static control's type is a field within the style bits, so it is masked out before
        // the comparison. The text control is skipped here, and a box without an icon control
        // keeps "none".
        if (className(child) != "Static" || (style & SS_TYPEMASK) != SS_ICON) continue;
        RECT area;
        GetWindowRect(child, &area);
        // -1 means that no icon has been tried, so the first candidate is taken whatever its
        // distance. Later ones replace it just when they are strictly closer.
        std::int64_t best = -1;
        for (auto [name, id] :
             {std::pair{"information", IDI_INFORMATION}, std::pair{"warning", IDI_WARNING},
              std::pair{"error", IDI_ERROR}, std::pair{"question", IDI_QUESTION}}) {
            const std::int64_t distance = iconDistance(area, LoadIconW(nullptr, id));
            if (best < 0 || distance < best) best = distance, icon = name;
        }
    }
    report["icon"] = icon;
    report["buttons"] = buttons;
    return report;
}

// Compares doubled centres to avoid halving odd sums, so a difference of 2 allows one pixel. A
// window 301 wide on a work area from 0 to 1024 may lie at 361 to 662: 1023 against 1024 passes.
bool centred(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    return std::abs((rect.left + rect.right) - (work.left + work.right)) <= 2 &&
           std::abs((rect.top + rect.bottom) - (work.top + work.bottom)) <= 2;
}

// The part of the report that both windows share. A client rectangle starts at (0, 0), so its
// right and bottom are the width and height; the box flags come from the window's style bits.
json windowFrame(HWND window) {
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    RECT client;
    GetClientRect(window, &client);
    return {{"caption", text(window)},
            {"class", className(window)},
            {"visible", IsWindowVisible(window) != FALSE},
            {"clientSize", {client.right, client.bottom}},
            {"dpi", GetDpiForWindow(window)},
            {"centred", centred(window)},
            {"sizable", (style & WS_THICKFRAME) != 0},
            {"minimizeBox", (style & WS_MINIMIZEBOX) != 0},
            {"maximizeBox", (style & WS_MAXIMIZEBOX) != 0},
            {"closeBox", (style & WS_SYSMENU) != 0}};
}

// Walks the direct children in stacking order. The tests compare this list with the layout tables
// index by index, so its order matters.
json controls(HWND window) {
    json list = json::array();
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        list.push_back({{"id", GetDlgCtrlID(child)},
                        {"class", className(child)},
                        {"text", text(child)},
                        {"place", placeIn(child, window)},
                        {"visible", IsWindowVisible(child) != FALSE}});
    }
    return list;
}

// `thread` must be the one that owns the window: focus is kept per thread, and GetGUIThreadInfo
// can read it from another process. Without a focused control, focus is 0 and the tab order stays
// empty.
json mainWindowReport(HWND main, DWORD thread) {
    json report = windowFrame(main);
    report["controls"] = controls(main);
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(thread, &gui);
    report["focus"] = gui.hwndFocus ? GetDlgCtrlID(gui.hwndFocus) : 0;
    json tabs = json::array();
    HWND item = gui.hwndFocus;
    // Four steps show the ring closing: with three tab stops the third step is back at the start
    // and the fourth repeats the first.
    for (int i = 0; i < 4 && item; ++i) {
        item = GetNextDlgTabItem(main, item, FALSE);
        tabs.push_back(item ? GetDlgCtrlID(item) : 0);
    }
    report["tabOrder"] = tabs;
    const LRESULT defaultId = SendMessageW(main, DM_GETDEFID, 0, 0);
    // DM_GETDEFID answers with DC_HASDEFID in the high word and the button's id in the low word; 0
    // is reported when there is no default button.
    report["defaultButton"] = HIWORD(defaultId) == DC_HASDEFID ? LOWORD(defaultId) : 0;
    // Colours: the background right of the text boxes, a text box, the button's face (left of
    // its caption), the frame's inside below the instructions.
    const auto at = [&](int id, int dx, int dy) {
        // The offsets are pixels from the control's top-left corner and are not scaled with the
        // dpi. A negative dx leaves the control, so -4 reads the window just left of inputLoc.
        RECT rect;
        GetWindowRect(GetDlgItem(main, id), &rect);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&rect), 2);
        return pixel(main, rect.left + dx, rect.top + dy);
    };
    report["colours"] = {{"background", at(varnel::win32::idInputLoc, -4, 0)},
                         {"textBox", at(varnel::win32::idInputLoc, 3, 3)},
                         {"button", at(varnel::win32::idCmdConvert, 8, 8)},
                         {"frame", at(varnel::win32::idFrame1, 6, 140)}};
    return report;
}

// Returns 2 without a program argument, 3 when the program cannot be started and 0 once the report
// is written. What became of the program itself is in the report's exitStatus.
int run(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    std::wstring program = argv[1];
    bool closeAtOnce = false, closeDuringRun = false;
    std::wstring input;
    bool haveInput = false;
    for (int i = 2; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (option == L"--close") closeAtOnce = true;
        if (option == L"--close-during-run") closeDuringRun = true;
        // haveInput is separate from the text so that an empty argument still clears inputLoc;
        // without the option the program's default stays.
        if (option == L"--input" && i + 1 < argc) input = argv[++i], haveInput = true;
    }
    std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
    // Quoted so that a path with spaces remains one argument. It is a named string because
    // CreateProcessW needs a writable command line buffer.
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &started))
        return 3;
    HandleOwner process(started.hProcess), thread(started.hThread);
    json report;
    // One deadline for both loops below: time spent waiting for the main window is taken from the
    // time for the run.
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    const auto ended = [&] { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; };

    HWND main = nullptr;
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
        main = topWindow(started.dwProcessId, varnel::win32::kMainWindowClass);
        if (main && IsWindowVisible(main)) break;
        std::this_thread::sleep_for(100ms);
    }
    if (main) {
        std::this_thread::sleep_for(700ms);  // let it paint
        report["main"] = mainWindowReport(main, started.dwThreadId);
        if (closeAtOnce) {
            PostMessageW(main, WM_CLOSE, 0, 0);
        } else {
            // This call returns after the text is set, so the click posted next finds the new text
            // in inputLoc.
            if (haveInput) SetDlgItemTextW(main, varnel::win32::idInputLoc, input.c_str());
            // Posted and not sent, so the driver goes on to watch the windows instead of waiting
            // until the click has been handled.
            PostMessageW(GetDlgItem(main, varnel::win32::idCmdConvert), BM_CLICK, 0, 0);
        }
    }
    // A set keeps each position once, so its size tells how many different places the bar was seen
    // at.
    std::set<int> barPositions;
    json boxes = json::array();
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
        HWND progress = topWindow(started.dwProcessId, varnel::win32::kProgressWindowClass);
        // "#32770" is the system's window class for dialogs, message boxes included.
        HWND box = topWindow(started.dwProcessId, L"#32770");
        // The progress window is described once, at its first sighting; later rounds just collect
        // bar positions.
        if (progress && IsWindowVisible(progress) && !report.contains("progress")) {
            std::this_thread::sleep_for(100ms);
            json seen = windowFrame(progress);
            seen["controls"] = controls(progress);
            HWND bar = GetDlgItem(progress, varnel::win32::idConvertProgress);
            // With FALSE as wParam, PBM_GETRANGE returns the upper limit of the range.
            seen["barMaximum"] = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
            seen["barPosition"] = SendMessageW(bar, PBM_GETPOS, 0, 0);
            seen["mainVisible"] = main && IsWindowVisible(main);
            seen["background"] = pixel(progress, 3, 3);
            report["progress"] = seen;
        }
        // While no box is up, each round samples the bar and, if asked, posts another close to
        // both windows, so the closes arrive throughout the run.
        if (progress && !box) {
            barPositions.insert(static_cast<int>(SendMessageW(
                GetDlgItem(progress, varnel::win32::idConvertProgress), PBM_GETPOS, 0, 0)));
            if (closeDuringRun) {
                PostMessageW(progress, WM_CLOSE, 0, 0);
                if (main) PostMessageW(main, WM_CLOSE, 0, 0);
            }
        }
        if (box && IsWindowVisible(box)) {
            if (closeDuringRun) {
                // Closes that reach the windows behind the box must not cut the box short.
                if (progress) PostMessageW(progress, WM_CLOSE, 0, 0);
                if (main) PostMessageW(main, WM_CLOSE, 0, 0);
            }
            // On a busy machine the box may be seen before its text control holds its text.
            for (int look = 0; look < 300 && IsWindow(box) &&
                               (!GetDlgItem(box, 0xFFFF) || text(GetDlgItem(box, 0xFFFF)).empty());
                 ++look)
                std::this_thread::sleep_for(100ms);
            std::this_thread::sleep_for(500ms);  // let it paint its icon
            json seen = messageBox(box);
            // Looked up again because the waits above may have lasted long enough for the progress
            // window to come or go.
            progress = topWindow(started.dwProcessId, varnel::win32::kProgressWindowClass);
            seen["mainVisible"] = main && IsWindowVisible(main);
            seen["progressShown"] = progress != nullptr && IsWindowVisible(progress);
            seen["mainExists"] = main != nullptr && IsWindow(main);
            boxes.push_back(seen);
            // Ends the box as a click on OK would.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            while (IsWindow(box) && !ended()) std::this_thread::sleep_for(50ms);
            // Gives the program time to exit or to return to its main window, which the next check
            // tells apart.
            std::this_thread::sleep_for(300ms);
            if (!ended() && main && IsWindowVisible(main)) {
                // Back at the main window after the box: note what it holds, then close it.
                report["mainAfterBox"] = {
                    {"visible", true},
                    {"inputLoc", text(GetDlgItem(main, varnel::win32::idInputLoc))},
                    {"progressShown", topWindow(started.dwProcessId,
                                                varnel::win32::kProgressWindowClass) != nullptr}};
                // Without this close the program would stay at its main window until the deadline.
                PostMessageW(main, WM_CLOSE, 0, 0);
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    report["boxes"] = boxes;
    report["barPositions"] = barPositions;
    // 259 is STILL_ACTIVE, which GetExitCodeProcess itself gives for a process that has not ended.
    DWORD status = 259;
    // Past the deadline the program is killed, and the report then carries 99 as its exitStatus.
    // Termination is asynchronous, so the wait below has to come before the exit code is read.
    if (!ended()) TerminateProcess(process.get(), 99);
    WaitForSingleObject(process.get(), 10000);
    GetExitCodeProcess(process.get(), &status);
    report["exitStatus"] = status;
    const std::string out = report.dump() + "\n";
    DWORD written = 0;
    // WriteFile passes the bytes on as they are, without the C runtime's newline or character
    // conversion.
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
              nullptr);
    return 0;
}

}  // namespace

// An exception ends the driver with 4 and without a report, so the caller sees a failed status.
int wmain(int argc, wchar_t** argv) {
    try {
        return run(argc, argv);
    } catch (...) {
        return 4;
    }
}
