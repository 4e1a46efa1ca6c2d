#include "char_maker_window.hpp"

#include <array>
#include <memory>
#include <string>
#include <type_traits>

#include "char_conversions.hpp"
#include "frm_char_maker_ids.h"

namespace glyphwright {
namespace {

constexpr wchar_t kCaptionCredit[] = L" - made by the VarnelProject team";
constexpr COLORREF kBackground = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kButtonFace = RGB(0x65, 0xA4, 0xC8);
// The client area, in twips.
constexpr int kClientWidth = 4560;
constexpr int kClientHeight = 1635;
// The platform's default dialog font: the face that dialogs name, at 8 points.
constexpr wchar_t kDialogFontFace[] = L"MS Shell Dlg";
constexpr int kDialogFontPoints = 8;

enum class Kind { label, textBox, button };

struct ControlPlace {
    int id;
    Kind kind;
    const wchar_t* text;
    int left, top, width, height;  // twips
};

// In the order of the keyboard focus: the labels come last, at the bottom of the windows' stack,
// so that the equals signs lie under the text boxes beside them.
constexpr std::array<ControlPlace, 10> kControls = {{
    {IDC_CHARID, Kind::textBox, L"1", 120, 480, 855, 285},
    {IDC_OUTPUTCHARID, Kind::textBox, L"", 1320, 480, 1575, 285},
    {IDC_CHARTEXT, Kind::textBox, L"", 120, 1080, 855, 285},
    {IDC_CHARCODE, Kind::textBox, L"", 1320, 1080, 1575, 285},
    {IDC_CMDMAKE, Kind::button, L"Make char", 3000, 480, 1215, 255},
    {IDC_COMMAND1, Kind::button, L"Retrieve char", 3000, 1080, 1215, 255},
    {IDC_LABEL1, Kind::label, L"Make char:", 120, 240, 2175, 375},
    {IDC_LABEL2, Kind::label, L"     =", 840, 480, 615, 255},
    {IDC_LABEL3, Kind::label, L"Retrieve char (past in the left box):", 120, 840, 2535, 375},
    {IDC_LABEL4, Kind::label, L"     =", 840, 1080, 615, 255},
}};

struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const noexcept { DeleteObject(object); }
};
using OwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;
using OwnedBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiObjectDeleter>;

// What the window owns for its lifetime; kept in its user data from WM_NCCREATE to WM_NCDESTROY.
struct WindowState {
    OwnedBrush background{CreateSolidBrush(kBackground)};
    OwnedBrush buttonFace{CreateSolidBrush(kButtonFace)};
    OwnedFont font;
    // The control that had the keyboard focus when the window was last deactivated.
    HWND lastFocus = nullptr;
};

WindowState* stateOf(HWND window) {
    return reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

int pixels(int twips, UINT dpi) {
    return MulDiv(twips, static_cast<int>(dpi), 1440);
}

std::u16string textOf(HWND control) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return std::u16string(text.begin(), text.end());
}

std::wstring wideOf(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

OwnedFont dialogFont(int points, UINT dpi) {
    return OwnedFont(CreateFontW(-MulDiv(points, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL,
                                 FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                 kDialogFontFace));
}

bool labelsFit(HWND window, HFONT font, UINT dpi) {
    const HDC dc = GetDC(window);
    const HGDIOBJ previousFont = SelectObject(dc, font);
    bool fit = true;
    for (const ControlPlace& place : kControls) {
        SIZE extent{};
        if (place.kind == Kind::label &&
            GetTextExtentPoint32W(dc, place.text, lstrlenW(place.text), &extent) != 0)
            fit = fit && extent.cx <= pixels(place.width, dpi);
    }
    SelectObject(dc, previousFont);
    ReleaseDC(window, dc);
    return fit;
}

// The dialog font, a point or two smaller where the system draws that face wider than the one the
// window was laid out with, so that every label's text fits its box.
OwnedFont fittingDialogFont(HWND window, UINT dpi) {
    for (int points = kDialogFontPoints; points > kDialogFontPoints - 2; --points) {
        OwnedFont font = dialogFont(points, dpi);
        if (labelsFit(window, font.get(), dpi)) return font;
    }
    return dialogFont(kDialogFontPoints - 2, dpi);
}

// Places the controls and sizes the window for `dpi`, with the dialog font of that size.
void layOut(HWND window, UINT dpi) {
    WindowState* state = stateOf(window);
    state->font = fittingDialogFont(window, dpi);
    for (const ControlPlace& place : kControls) {
        const HWND control = GetDlgItem(window, place.id);
        SetWindowPos(control, nullptr, pixels(place.left, dpi), pixels(place.top, dpi),
                     pixels(place.width, dpi), pixels(place.height, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->font.get()), TRUE);
    }
    RECT frame{0, 0, pixels(kClientWidth, dpi), pixels(kClientHeight, dpi)};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                             FALSE, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)),
                             dpi);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

void centreOnScreen(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT frame{};
    GetWindowRect(window, &frame);
    const RECT& work = monitor.rcWork;
    SetWindowPos(window, nullptr,
                 work.left + (work.right - work.left - (frame.right - frame.left)) / 2,
                 work.top + (work.bottom - work.top - (frame.bottom - frame.top)) / 2, 0, 0,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

void createControls(HWND window, HINSTANCE instance) {
    for (const ControlPlace& place : kControls) {
        const wchar_t* className = L"STATIC";
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD extendedStyle = 0;
        switch (place.kind) {
            case Kind::label:
                // One line each, as laid out: the blanks before an equals sign are no place to
                // wrap.
                style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
                break;
            case Kind::textBox:
                className = L"EDIT";
                // Clipped by their siblings: the labels under them never paint over them.
                style |= WS_CLIPSIBLINGS | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
                extendedStyle = WS_EX_CLIENTEDGE;
                break;
            case Kind::button:
                className = L"BUTTON";
                style |= WS_CLIPSIBLINGS | WS_TABSTOP | BS_OWNERDRAW;
                break;
        }
        CreateWindowExW(extendedStyle, className, place.text, style, 0, 0, 0, 0, window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)), instance, nullptr);
    }
}

// A push button's face painted in the button colour, raised, sunken while pressed.
void paintButton(const DRAWITEMSTRUCT& item, const WindowState& state) {
    RECT face = item.rcItem;
    FillRect(item.hDC, &face, state.buttonFace.get());
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    DrawEdge(item.hDC, &face, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
    if (pressed) OffsetRect(&face, 1, 1);
    std::wstring caption(64, L'\0');
    caption.resize(static_cast<std::size_t>(
        GetWindowTextW(item.hwndItem, caption.data(), static_cast<int>(caption.size()))));
    const HGDIOBJ previousFont = SelectObject(item.hDC, state.font.get());
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &face,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item.hDC, previousFont);
    if ((item.itemState & ODS_FOCUS) != 0) {
        InflateRect(&face, -1, -1);
        DrawFocusRect(item.hDC, &face);
    }
}

void onMakeChar(HWND window) {
    const std::u16string charIdText = textOf(GetDlgItem(window, IDC_CHARID));
    try {
        SetWindowTextW(GetDlgItem(window, IDC_OUTPUTCHARID), wideOf(makeChar(charIdText)).c_str());
    } catch (const InvalidCharCode& invalid) {
        // A box without a title of its own shows the program's title.
        MessageBoxW(window, wideOf(invalid.message()).c_str(), wideOf(kProgramTitle).c_str(),
                    MB_OK);
    }
}

void onRetrieveChar(HWND window) {
    const std::u16string charText = textOf(GetDlgItem(window, IDC_CHARTEXT));
    SetWindowTextW(GetDlgItem(window, IDC_CHARCODE), wideOf(retrieveChar(charText)).c_str());
}

LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: {
            auto state = std::make_unique<WindowState>();
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
            break;
        }
        case WM_NCDESTROY:
            delete stateOf(window);
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, stateOf(window)->background.get());
            return 1;
        }
        case WM_ACTIVATE: {
            // The focus leaves with the window and comes back to the same control, charID at first.
            WindowState* state = stateOf(window);
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focused = GetFocus();
                if (focused != nullptr && IsChild(window, focused)) state->lastFocus = focused;
            } else {
                SetFocus(state->lastFocus != nullptr ? state->lastFocus
                                                     : GetDlgItem(window, IDC_CHARID));
            }
            return 0;
        }
        case WM_CTLCOLORSTATIC:
            // The labels draw their text straight over the window's background.
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        case WM_DRAWITEM:
            paintButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), *stateOf(window));
            return TRUE;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_CMDMAKE) onMakeChar(window);
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_COMMAND1)
                onRetrieveChar(window);
            // Enter and Escape (IDOK, IDCANCEL) do nothing: the window has no default button.
            return 0;
        case WM_DPICHANGED: {
            layOut(window, HIWORD(wParam));
            const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested.left, suggested.top, 0, 0,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // No exception may leave a window procedure; what the core throws is handled before this.
    try {
        return handleMessage(window, message, wParam, lParam);
    } catch (...) {
        return message == WM_NCCREATE ? FALSE : 0;
    }
}

}  // namespace

HWND createCharMakerWindow(HINSTANCE instance, int showCommand) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.lpszClassName = GLYPHWRIGHT_WINDOW_CLASS;
    if (RegisterClassExW(&windowClass) == 0) return nullptr;

    const std::wstring caption = wideOf(kProgramTitle) + kCaptionCredit;
    // A fixed single border and a close box: no sizing frame, no minimise or maximise button.
    const HWND window = CreateWindowExW(0, GLYPHWRIGHT_WINDOW_CLASS, caption.c_str(),
                                        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                                        CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return nullptr;
    createControls(window, instance);
    layOut(window, GetDpiForWindow(window));
    centreOnScreen(window);
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    SetFocus(GetDlgItem(window, IDC_CHARID));
    return window;
}

int runCharMakerWindow(HWND window) {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace glyphwright
