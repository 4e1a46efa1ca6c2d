/*
 * Builds the converter's main and progress windows from the layout tables, paints them, and passes
 * clicks, timer ticks and close requests to the flow object. Window procedures find their C++
 * object through a pointer stored in the window at creation, so messages that come before it is
 * stored get the default handling. The flow calls back to read the path boxes, switch the timer,
 * show windows and post the end of the program. A run blocks the message loop, so the progress bar
 * pumps a limited set of messages whenever its value is set. Fonts and places are worked out anew
 * on every change of dpi.
 */
#include "convertor_windows.hpp"

#include <commctrl.h>

#include <cmath>
#include <stdexcept>
#include <utility>

#include "convertor_controls.hpp"
#include "items/start_paths.hpp"
#include "settings/wide_text.hpp"

namespace varnel::win32 {

namespace {

// Without a sizing border the user cannot resize the windows, so only a change of dpi calls for a
// new layout. frameSize must be given the same style as the windows are created with, or the
// client area comes out wrong. WS_CLIPCHILDREN is left out because the labels draw nothing but
// their text and need the parent's painting behind them.
constexpr DWORD kFixedFrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS;
constexpr int kProgramIconId = 1;

// The tables write colours as 0xRRGGBB, while a COLORREF holds red in its lowest byte: 0x25AFBA
// becomes 0x00BAAF25.
COLORREF toColorRef(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

GdiOwner<HBRUSH> solidBrush(std::uint32_t rgb) {
    return GdiOwner<HBRUSH>(CreateSolidBrush(toColorRef(rgb)));
}

/// A font of `tenthsOfPoints` / 100 points at `dpi`.
GdiOwner<HFONT> makeFont(const wchar_t* face, int hundredthsOfPoints, int weight, int dpi) {
    // A font height is points * dpi / 72, and the size here is in hundredths, hence 7200: 1200 at
    // 96 dpi gives 16 pixels, and 700 gives 9.33, rounded to 9. The minus sign asks for that
    // character height rather than a cell height that includes internal leading.
    return GdiOwner<HFONT>(CreateFontW(-MulDiv(hundredthsOfPoints, dpi, 7200), 0, 0, 0, weight,
                                       FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face));
}

/// The dialog font that the controls without a font of their own use. Where the face is missing
/// its stand-in runs wider; at 7 points the labels' texts fit the boxes that were laid out for it.
GdiOwner<HFONT> makeDialogFont(int dpi) {
    return makeFont(L"MS Sans Serif", 700, FW_NORMAL, dpi);
}

std::wstring windowText(HWND window) {
    // The extra character is room for the terminator that GetWindowTextW writes. The text is then
    // cut to the count really copied, which leaves the terminator out: "abc" takes a buffer of 4
    // and ends with size 3. An empty text or a failure copies 0 and gives an empty string.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

/// A memory device context, deleted with its owner; the bitmap selected into it is put back.
class MemoryDc {
public:
    // The bitmap must not be selected into another device context at the same time, since GDI
    // allows a bitmap in one at once. The previous object is kept because the destructor has to
    // put it back.
    MemoryDc(HDC like, HBITMAP bitmap) : dc_(CreateCompatibleDC(like)) {
        previous_ = SelectObject(dc_, bitmap);
    }
    ~MemoryDc() {
        // The bitmap belongs to the caller and has to be out of the context before the context
        // goes, as GDI does not delete a bitmap that is still selected.
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    // A copy would restore and delete the same device context a second time.
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    HDC get() const noexcept { return dc_; }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

/// Pixel rectangle of `control` at `dpi`, from `origin` (twips) on.
RECT controlRect(const ControlLayout& control, int dpi, POINT origin = {0, 0}) {
    const int left = origin.x + control.left, top = origin.y + control.top;
    // The edges are converted, not the width and height, so controls that share an edge in twips
    // share it in pixels at any dpi. Label2 with Frame1's origin (4800, 720) has its left edge at
    // 4920 and its right edge at 8055 twips, which are pixels 328 and 537 at 96 dpi.
    return {twipsToPixels(left, dpi), twipsToPixels(top, dpi),
            twipsToPixels(left + control.width, dpi), twipsToPixels(top + control.height, dpi)};
}

/// The outer size of a fixed-frame window whose client area is `width` by `height` twips.
SIZE frameSize(int width, int height, int dpi) {
    RECT rect{0, 0, twipsToPixels(width, dpi), twipsToPixels(height, dpi)};
    // The rectangle grows outwards from the client area, so left and top turn negative and the
    // outer size is the difference of the edges. FALSE stands for a window without a menu. The
    // main window's client area is 553 by 214 pixels at 96 dpi before the frame is added.
    AdjustWindowRectExForDpi(&rect, kFixedFrameStyle, FALSE, 0, static_cast<UINT>(dpi));
    return {rect.right - rect.left, rect.bottom - rect.top};
}

/// Moves `window` (of outer size `size`) to the centre of its monitor's work area.
void centreOnScreen(HWND window, SIZE size) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // The work area need not start at 0 (a second monitor, a taskbar on the left), so its corner
    // is added to half of the space left over: a width of 600 in a work area from 0 to 1920 gives
    // a left edge of 660.
    SetWindowPos(window, nullptr, work.left + (work.right - work.left - size.cx) / 2,
                 work.top + (work.bottom - work.top - size.cy) / 2, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Creates the control with no size; the window's layOut gives it its place and font later, looking
// it up by the id set here. The caller does not keep the handle, as a child window is destroyed
// with its parent. Throws when Windows refuses the control.
HWND createControl(HINSTANCE instance, HWND parent, const ControlLayout& control) {
    const wchar_t* windowClass = WC_STATICW;
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    switch (control.kind) {
        case ControlKind::label:
            style |= SS_LEFT | SS_NOPREFIX;
            break;
        case ControlKind::centredLabel:
            style |= SS_CENTER | SS_NOPREFIX;
            break;
        case ControlKind::textBox:
            windowClass = WC_EDITW;
            // Text2 lies outside the client area (its left edge is 8520 twips, the client is 8295
            // wide), so it is no tab stop: the focus would otherwise move to a box that cannot be
            // seen.
            style |= ES_AUTOHSCROLL | (control.id == idText2 ? 0 : WS_TABSTOP);
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::button:
            windowClass = WC_BUTTONW;
            // An owner-drawn button paints nothing itself. The parent gets WM_DRAWITEM and draws
            // it in drawButtonFace.
            style |= BS_OWNERDRAW | WS_TABSTOP;
            break;
        // Below the labels in the stacking order: kept out of their boxes so that they never paint
        // over them.
        case ControlKind::frame:
            windowClass = WC_BUTTONW;
            style |= BS_GROUPBOX | WS_CLIPSIBLINGS;
            break;
        case ControlKind::picture:
            style |= SS_OWNERDRAW | WS_CLIPSIBLINGS;
            break;
        case ControlKind::folderList:
            windowClass = WC_LISTBOXW;
            style |= LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
            exStyle = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::progressBar:
            windowClass = PROGRESS_CLASSW;
            break;
    }
    // For a child window the menu parameter carries the control's id, which GetDlgItem, WM_COMMAND
    // and WM_DRAWITEM use afterwards.
    HWND window = CreateWindowExW(
        exStyle, windowClass, settings::widen(control.text).c_str(), style, 0, 0, 0, 0, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance, nullptr);
    if (!window) throw std::runtime_error("a control of the converter's windows cannot be created");
    return window;
}

/// The program's icon, at the size of a window's large or small icon.
HICON programIcon(HINSTANCE instance, int metricX, int metricY) {
    // With LR_SHARED the system keeps the icon and hands out the same one again, so the handle has
    // no owner here and must not be destroyed.
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                         GetSystemMetrics(metricX), GetSystemMetrics(metricY),
                                         LR_SHARED));
}

/// Gives `window` the program's icon for its title bar and the task switcher.
void setIcons(HWND window, HINSTANCE instance) {
    SendMessageW(window, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(programIcon(instance, SM_CXICON, SM_CYICON)));
    SendMessageW(window, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(programIcon(instance, SM_CXSMICON, SM_CYSMICON)));
}

void registerClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure) {
    // The background brush stays null, so Windows does not erase these windows by itself: both
    // handlers must fill the client area on WM_ERASEBKGND.
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = programIcon(instance, SM_CXICON, SM_CYICON);
    windowClass.hIconSm = programIcon(instance, SM_CXSMICON, SM_CYSMICON);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    windowClass.lpszClassName = name;
    RegisterClassExW(&windowClass);
}

// Turns a window message into a call of a member function. The object comes from the last argument
// of CreateWindowExW, which arrives with WM_NCCREATE and is kept in the window's user data.
// Windows sends some messages, such as WM_GETMINMAXINFO, before that one; they find no owner and
// get the default handling, as do messages after the user data has been set back to 0.
template <typename Owner>
LRESULT forward(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                LRESULT (Owner::*handler)(HWND, UINT, WPARAM, LPARAM)) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!owner) return DefWindowProcW(window, message, wParam, lParam);
    try {
        return (owner->*handler)(window, message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind into the system's message dispatch.
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Moves `window` into the place Windows suggests with WM_DPICHANGED (`lParam`), which keeps it
// the same size on the new monitor as on the old.
void moveToSuggestedPlace(HWND window, LPARAM lParam) {
    const auto* suggested = reinterpret_cast<const RECT*>(lParam);
    SetWindowPos(window, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

/// frmProcess with its label and bar; the bar is the run's progress sink.
class ProgressWindow final : public convert::ProgressSink {
public:
    ProgressWindow(HINSTANCE instance, const ConvertorFlow& flow)
        : flow_(flow), background_(solidBrush(kProgressBackground)) {
        // Messages reach handle() while this call is still running, before window_ holds the
        // handle. That is why handle() works with the window it is passed, and why the background
        // brush is made in the initializer list.
        window_.reset(CreateWindowExW(0, kProgressWindowClass,
                                      settings::widen(kProgressWindowCaption).c_str(),
                                      kFixedFrameStyle, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                                      nullptr, nullptr, instance, this));
        if (!window_) throw std::runtime_error("the progress window cannot be created");
        setIcons(window_.get(), instance);
        for (const ControlLayout& control : kProgressControls)
            createControl(instance, window_.get(), control);
        bar_ = GetDlgItem(window_.get(), idConvertProgress);
        // Must come before the first setValue, which checks its value against this range.
        SendMessageW(bar_, PBM_SETRANGE32, 0, kProgressMaximum);
        layOut(static_cast<int>(GetDpiForWindow(window_.get())));
    }

    // Can be called again for a window already shown: it is centred anew. UpdateWindow paints it
    // at once, since a run that starts next would keep the message loop from doing so.
    void show() {
        const int dpi = static_cast<int>(GetDpiForWindow(window_.get()));
        centreOnScreen(window_.get(), frameSize(kProgressClientWidth, kProgressClientHeight, dpi));
        ShowWindow(window_.get(), SW_SHOWNORMAL);
        UpdateWindow(window_.get());
    }

    HWND window() const noexcept { return window_.get(); }

    double maximum() const override {
        // FALSE asks for the upper limit (TRUE would ask for the lower one), so this gives the
        // 1500 set in the constructor.
        return static_cast<double>(SendMessageW(bar_, PBM_GETRANGE, FALSE, 0));
    }

    void setValue(float value) override {
        // A value outside the bar's range leaves the bar where it was.
        if (!(value >= 0.0f && value <= static_cast<float>(maximum()))) return;
        // The bar takes whole positions, and lround rounds halves away from zero: 749.5 becomes
        // 750. The test above is written as a negation so that a NaN, for which every comparison
        // is false, is turned away too.
        SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(std::lround(value)), 0);
        UpdateWindow(bar_);
        // The run holds the message loop: let paint, sent and posted messages through (a close
        // is refused), but no user input, which could start a second run inside this one.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0,
                            PM_REMOVE | PM_QS_PAINT | PM_QS_SENDMESSAGE | PM_QS_POSTMESSAGE)) {
            // The quit message is meant for the program's own message loop, so it is posted again.
            // Without the break this loop would fetch it straight back and never end.
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // The address of the private handle() is taken here, inside the class, where it is accessible.
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return forward(window, message, wParam, lParam, &ProgressWindow::handle);
    }

private:
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_CLOSE:
                // A refused close ends here and the window stays. Otherwise the default handling
                // destroys it.
                if (flow_.closeRefused()) return 0;
                break;
            case WM_ERASEBKGND: {
                RECT client;
                GetClientRect(window, &client);
                FillRect(reinterpret_cast<HDC>(wParam), &client, background_.get());
                return 1;
            }
            case WM_CTLCOLORSTATIC: {
                auto dc = reinterpret_cast<HDC>(wParam);
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, RGB(0, 0, 0));
                // The null brush leaves the label's background unfilled, so the window's colour
                // shows behind the text.
                return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
            }
            case WM_DPICHANGED: {
                // The high word of wParam is the new dpi. The controls and the font follow it
                // first, then the window moves to the place Windows suggests.
                layOut(HIWORD(wParam));
                moveToSuggestedPlace(window, lParam);
                return 0;
            }
            default:
                break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // Called at creation and on each change of dpi. SWP_NOMOVE leaves the window where it is, and
    // SWP_NOZORDER keeps the stacking order of the controls.
    void layOut(int dpi) {
        labelFont_ = makeFont(L"Arial Black", 1200, FW_BOLD, dpi);
        const SIZE size = frameSize(kProgressClientWidth, kProgressClientHeight, dpi);
        SetWindowPos(window_.get(), nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        for (const ControlLayout& control : kProgressControls) {
            HWND child = GetDlgItem(window_.get(), control.id);
            const RECT place = controlRect(control, dpi);
            SetWindowPos(child, nullptr, place.left, place.top, place.right - place.left,
                         place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        SendMessageW(GetDlgItem(window_.get(), idProgressLabel1), WM_SETFONT,
                     reinterpret_cast<WPARAM>(labelFont_.get()), TRUE);
    }

    const ConvertorFlow& flow_;
    GdiOwner<HBRUSH> background_;
    GdiOwner<HFONT> labelFont_;
    // Declared after the brush and the font, so it is destroyed before them, as members go in
    // reverse order.
    WindowOwner window_;
    HWND bar_ = nullptr;
};

// The order matters: the common controls and both window classes must be registered before a
// window is created from them, and the brushes exist before the first message can ask for one.
// Throws when the main window or one of its controls cannot be created.
ConvertorWindows::ConvertorWindows(HINSTANCE instance, const std::string& programFolder)
    : instance_(instance),
      flow_(*this),
      background_(solidBrush(kMainBackground)),
      textBoxBackground_(solidBrush(kTextBoxBackground)),
      buttonFace_(solidBrush(kProgressBackground)) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    registerClass(instance, kMainWindowClass, &ConvertorWindows::mainProcedure);
    registerClass(instance, kProgressWindowClass, &ProgressWindow::procedure);
    // Sizes of 0 keep the bitmap at its own size, and LR_CREATEDIBSECTION keeps its own colours
    // instead of converting them to the screen's. If loading fails, banner_ stays null and
    // paintBackdrop fills with the plain colour.
    banner_.reset(static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(kBannerBitmapId),
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));

    main_.reset(CreateWindowExW(0, kMainWindowClass, settings::widen(kMainWindowCaption).c_str(),
                                kFixedFrameStyle, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr,
                                nullptr, instance, this));
    if (!main_) throw std::runtime_error("the converter's main window cannot be created");
    for (const ControlLayout& control : kMainControls)
        createControl(instance, main_.get(), control);
    layOut(static_cast<int>(GetDpiForWindow(main_.get())));

    const app::StartPaths paths = app::defaultStartPaths(programFolder, '\\');
    // These are just starting values. The user can edit both boxes, and itemRootText and
    // settingsPathText read what they hold at the time of the call.
    SetDlgItemTextW(main_.get(), idSettingLoc, settings::widen(paths.settingsFile).c_str());
    SetDlgItemTextW(main_.get(), idInputLoc, settings::widen(paths.itemRoot).c_str());
}

ConvertorWindows::~ConvertorWindows() {
    // The progress window holds a reference to flow_, so it goes first, while flow_ surely exists.
    progress_.reset();
    // The window goes after the members that its procedure uses: let it no longer reach them.
    if (main_) SetWindowLongPtrW(main_.get(), GWLP_USERDATA, 0);
}

void ConvertorWindows::show() {
    const int dpi = static_cast<int>(GetDpiForWindow(main_.get()));
    centreOnScreen(main_.get(), frameSize(kMainClientWidth, kMainClientHeight, dpi));
    ShowWindow(main_.get(), SW_SHOWNORMAL);
    UpdateWindow(main_.get());
    SetFocus(GetDlgItem(main_.get(), idInputLoc));
}

std::string ConvertorWindows::itemRootText() const {
    return settings::narrow(windowText(GetDlgItem(main_.get(), idInputLoc)));
}

std::string ConvertorWindows::settingsPathText() const {
    return settings::narrow(windowText(GetDlgItem(main_.get(), idSettingLoc)));
}

void ConvertorWindows::hideMainWindow() {
    ShowWindow(main_.get(), SW_HIDE);
}

// Ticks arrive as WM_TIMER in handleMain, also while the main window is hidden. Enabling a timer
// that already runs restarts its 500 ms and does not add a second one. The message filter in
// ProgressWindow::setValue lets timer messages through, so a timer left on during a run ticks
// inside it.
void ConvertorWindows::setTimerEnabled(bool enabled) {
    if (enabled)
        SetTimer(main_.get(), kTimerDoId, kTimerDoInterval, nullptr);
    else
        KillTimer(main_.get(), kTimerDoId);
}

// The window is made on the first call and used again later, so a reference from progressBar()
// stays good across calls.
void ConvertorWindows::showProgressWindow() {
    if (!progress_) progress_ = std::make_unique<ProgressWindow>(instance_, flow_);
    progress_->show();
}

convert::ProgressSink& ConvertorWindows::progressBar() {
    // showProgressWindow has to come first, as it is what creates the bar.
    if (!progress_) throw std::logic_error("the progress window is not shown");
    return *progress_;
}

void ConvertorWindows::showMessage(BoxIcon icon, std::string_view title, std::string_view text) {
    UINT style = MB_OK;
    switch (icon) {
        case BoxIcon::information:
            style |= MB_ICONINFORMATION;
            break;
        case BoxIcon::warning:
            style |= MB_ICONWARNING;
            break;
        case BoxIcon::error:
            style |= MB_ICONERROR;
            break;
    }
    // A message box disables its owner and stays in front of it, so it must belong to the window
    // the user is looking at: the progress window while that is visible, otherwise the main
    // window.
    HWND owner =
        progress_ && IsWindowVisible(progress_->window()) ? progress_->window() : main_.get();
    MessageBoxW(owner, settings::widen(text).c_str(), settings::widen(title).c_str(), style);
}

void ConvertorWindows::endProgram(int status) {
    // Only posts the request: the call returns, and the program goes on until its message loop
    // takes out WM_QUIT, which carries the status.
    PostQuitMessage(status);
}

LRESULT CALLBACK ConvertorWindows::mainProcedure(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    return forward(window, message, wParam, lParam, &ConvertorWindows::handleMain);
}

LRESULT ConvertorWindows::handleMain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // Text boxes and the list send their notifications as WM_COMMAND too, so both the id
            // and the click code are checked.
            if (LOWORD(wParam) == idCmdConvert && HIWORD(wParam) == BN_CLICKED)
                flow_.convertClicked();
            return 0;
        case WM_TIMER:
            if (wParam == kTimerDoId) flow_.timerTicked();
            return 0;
        case WM_CLOSE:
            if (flow_.closeRefused()) return 0;
            // Destroying the window sends WM_DESTROY back to this handler, and that case posts the
            // quit message.
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(window, &client);
            paintBackdrop(reinterpret_cast<HDC>(wParam), client);
            return 1;
        }
        case WM_CTLCOLORSTATIC: {
            auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(0, 0, 0));
            // The frame gets the window's colour both as brush and behind its text, so its caption
            // stands on a plain ground.
            if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == idFrame1) {
                SetBkColor(dc, toColorRef(kMainBackground));
                return reinterpret_cast<LRESULT>(background_.get());
            }
            // The labels draw their text straight over what lies behind them.
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        case WM_CTLCOLOREDIT: {
            auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(0, 0, 0));
            // The brush fills the box and this colour goes behind the characters. They must be the
            // same, or the text would stand on strips of another colour. The brush is a member
            // because the control uses it after this handler has returned.
            SetBkColor(dc, toColorRef(kTextBoxBackground));
            return reinterpret_cast<LRESULT>(textBoxBackground_.get());
        }
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item.CtlID == idCmdConvert) drawButtonFace(item);
            if (item.CtlID == idImage1) {
                // The banner at its place in the client area, as the backdrop shows it.
                POINT origin{0, 0};
                MapWindowPoints(item.hwndItem, window, &origin, 1);
                // Moves the origin so that client coordinates can be used in the control's device
                // context. At 96 dpi Image1 starts at (-8, -8), so client point (0, 0) falls on
                // the control's pixel (8, 8), and the area to paint becomes (-8, -8) to (384,
                // 124).
                SetViewportOrgEx(item.hDC, -origin.x, -origin.y, nullptr);
                RECT area = item.rcItem;
                OffsetRect(&area, origin.x, origin.y);
                paintBackdrop(item.hDC, area);
                SetViewportOrgEx(item.hDC, 0, 0, nullptr);
            }
            return TRUE;
        }
        case WM_DPICHANGED: {
            layOut(HIWORD(wParam));
            moveToSuggestedPlace(window, lParam);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Makes the fonts for `dpi` and gives the window and its controls their pixel sizes. It needs
// main_ and its controls to exist, so the constructor calls it last of the building steps.
void ConvertorWindows::layOut(int dpi) {
    dialogFont_ = makeDialogFont(dpi);
    titleFont_ = makeFont(L"Arial Black", 1425, FW_BOLD, dpi);
    pathFont_ = makeFont(L"Verdana", 900, FW_BOLD, dpi);
    const SIZE size = frameSize(kMainClientWidth, kMainClientHeight, dpi);
    SetWindowPos(main_.get(), nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    POINT frameOrigin{0, 0};
    // Label2 is a child of the main window although its place is given within Frame1, so the
    // frame's origin has to be added. It comes before Frame1 in the table, hence this separate
    // pass.
    for (const ControlLayout& control : kMainControls)
        if (control.id == idFrame1) frameOrigin = {control.left, control.top};
    for (const ControlLayout& control : kMainControls) {
        HWND child = GetDlgItem(main_.get(), control.id);
        const RECT place =
            controlRect(control, dpi, control.id == idLabel2 ? frameOrigin : POINT{0, 0});
        SetWindowPos(child, nullptr, place.left, place.top, place.right - place.left,
                     place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
        HFONT font = dialogFont_.get();
        if (control.id == idLabel1) font = titleFont_.get();
        if (control.id == idSettingLoc || control.id == idInputLoc) font = pathFont_.get();
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    // The banner and the text of the transparent labels would otherwise remain at their old
    // places, so the whole client area is erased and painted again.
    InvalidateRect(main_.get(), nullptr, TRUE);
}

// Paints the window's colour over `area` and then the whole banner, leaving it to the device
// context to clip. `dc` must be in the main window's client coordinates. Used both for erasing the
// window and for drawing Image1, so the two pictures agree.
void ConvertorWindows::paintBackdrop(HDC dc, const RECT& area) const {
    FillRect(dc, &area, background_.get());
    if (!banner_) return;
    for (const ControlLayout& control : kMainControls) {
        if (control.id != idImage1) continue;
        const RECT place = controlRect(control, static_cast<int>(GetDpiForWindow(main_.get())));
        BITMAP bitmap{};
        GetObjectW(banner_.get(), sizeof bitmap, &bitmap);
        MemoryDc source(dc, banner_.get());
        SetStretchBltMode(dc, HALFTONE);
        // At 96 dpi the place is 392 by 132 pixels, the banner's own size; at 144 dpi it is
        // stretched to 588 by 198. The place starts at negative coordinates, so the outermost
        // strip on the left and top falls outside the client area.
        StretchBlt(dc, place.left, place.top, place.right - place.left, place.bottom - place.top,
                   source.get(), 0, 0, bitmap.bmWidth, bitmap.bmHeight, SRCCOPY);
    }
}

void ConvertorWindows::drawButtonFace(const DRAWITEMSTRUCT& item) const {
    RECT face = item.rcItem;
    FillRect(item.hDC, &face, buttonFace_.get());
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    DrawEdge(item.hDC, &face, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    const std::wstring caption = windowText(item.hwndItem);
    RECT textArea = face;
    // The caption moves one pixel right and down with the sunken edge, which makes the button look
    // pushed in.
    if (pressed) OffsetRect(&textArea, 1, 1);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, RGB(0, 0, 0));
    const HGDIOBJ previous = SelectObject(item.hDC, dialogFont_.get());
    DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &textArea,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The device context is not ours, so it gets its font back. layOut also replaces dialogFont_,
    // and a font should not be deleted while it is selected.
    SelectObject(item.hDC, previous);
    if (item.itemState & ODS_FOCUS) {
        RECT focus = face;
        InflateRect(&focus, -4, -4);
        // DrawFocusRect inverts pixels, so drawing it twice would remove it. The face is filled
        // anew on every call, so it appears exactly once.
        DrawFocusRect(item.hDC, &focus);
    }
}

}  // namespace varnel::win32
