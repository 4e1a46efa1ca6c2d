// The converter's two Win32 windows, frmConvertor and frmProcess, laid out from
// convertor_controls.hpp at the monitor's dpi. They forward their events to ConvertorFlow.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

#include "run/convertor_flow.hpp"

namespace varnel::win32 {

using convert::BoxIcon;
using convert::ConvertorFlow;
using convert::ConvertorView;

/// Deletes a GDI object (font, brush, bitmap) when its owner goes.
struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const noexcept { DeleteObject(object); }
};
template <typename Handle>
using GdiOwner = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

/// Destroys a window when its owner goes.
struct WindowDeleter {
    void operator()(HWND window) const noexcept { DestroyWindow(window); }
};
using WindowOwner = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

class ProgressWindow;

/// Both windows and the view that ConvertorFlow drives. One per program.
class ConvertorWindows final : public ConvertorView {
public:
    /// Registers the window classes and creates frmConvertor (not yet shown) with the default
    /// paths below `programFolder` (UTF-8, as GetModuleFileNameW gives it, without file name).
    ConvertorWindows(HINSTANCE instance, const std::string& programFolder);
    ~ConvertorWindows() override;
    ConvertorWindows(const ConvertorWindows&) = delete;
    ConvertorWindows& operator=(const ConvertorWindows&) = delete;

    /// Shows the main window centred on its monitor, the focus in inputLoc.
    void show();
    /// The window whose dialog keys (Tab) the message loop hands to IsDialogMessageW.
    HWND mainWindow() const noexcept { return main_.get(); }

    std::string itemRootText() const override;
    std::string settingsPathText() const override;
    void hideMainWindow() override;
    void setTimerEnabled(bool enabled) override;
    void showProgressWindow() override;
    convert::ProgressSink& progressBar() override;
    void showMessage(BoxIcon icon, std::string_view title, std::string_view text) override;
    void endProgram(int status) override;

private:
    static LRESULT CALLBACK mainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMain(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void layOut(int dpi);
    void paintBackdrop(HDC dc, const RECT& area) const;
    void drawButtonFace(const DRAWITEMSTRUCT& item) const;

    HINSTANCE instance_;
    ConvertorFlow flow_;
    WindowOwner main_;
    GdiOwner<HBRUSH> background_, textBoxBackground_, buttonFace_;
    GdiOwner<HBITMAP> banner_;
    GdiOwner<HFONT> dialogFont_, titleFont_, pathFont_;
    std::unique_ptr<ProgressWindow> progress_;
};

}  // namespace varnel::win32
