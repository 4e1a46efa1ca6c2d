// The controls of the converter's two windows: identities, names, texts and places in twips.
// The program lays its windows out from these tables; the window tests read them back.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "run/convertor_flow.hpp"

namespace varnel::win32 {

/// What kind of window a control is.
enum class ControlKind {
    label,
    centredLabel,
    textBox,
    button,
    frame,
    picture,
    folderList,
    progressBar
};

/// One control: its id (GetDlgCtrlID), name, kind, UTF-8 text, place and size in twips from the
/// top-left corner of its window's client area.
struct ControlLayout {
    int id;
    std::string_view name;
    ControlKind kind;
    std::string_view text;
    int left, top, width, height;
};

/// Window class names; FindWindowW finds the windows by them.
inline constexpr wchar_t kMainWindowClass[] = L"frmConvertor";
inline constexpr wchar_t kProgressWindowClass[] = L"frmProcess";

using convert::kMainWindowCaption;
inline constexpr std::string_view kProgressWindowCaption =
    "Furniture template converter - Converting...";
inline constexpr int kMainClientWidth = 8295, kMainClientHeight = 3210;
inline constexpr int kProgressClientWidth = 4800, kProgressClientHeight = 945;
inline constexpr std::uint32_t kMainBackground = 0x25AFBA;      // RGB
inline constexpr std::uint32_t kProgressBackground = 0x20949D;  // RGB, also the button's face
inline constexpr std::uint32_t kTextBoxBackground = 0xFFFFFF;
inline constexpr int kProgressMaximum = 1500;
/// Bitmap resource of the banner that Image1 shows (392 by 132 pixels, 24 bits).
inline constexpr int kBannerBitmapId = 101;  // IDB_BANNER of convertor_resource_ids.h
/// Timer id of timerDo on the main window.
inline constexpr unsigned kTimerDoId = 1;
inline constexpr unsigned kTimerDoInterval = 500;

inline constexpr std::string_view kInstructionText =
    "Put this .EXE file in the main directory of VarnelProject V4 - Public beta, then copy the "
    "buy_furni folder to that directory too.    Now verify if both locations in the textboxes are "
    "right, one to the configuration.ini of your server, the second one to the buy_furni "
    "folder.Now hit the button and you have to wait while the furnis are added to the table. "
    "Already existing furni's will be skipped.";

enum MainControlId : int {
    idLabel1 = 1001,
    idLabel4,
    idSettingLoc,
    idLabel3,
    idInputLoc,
    idCmdConvert,
    idFrame1,
    idLabel2,
    idImage1,
    idText2,
    idFiles2,
};
enum ProgressControlId : int { idProgressLabel1 = 1101, idConvertProgress };

/// The main window's controls in creation order, which is their stacking order from the top
/// (Label2 above its frame, the frame above Label1, all above the banner) and the tab order
/// (inputLoc, settingLoc, cmdConvert). Label2's place is within Frame1.
inline constexpr std::array<ControlLayout, 11> kMainControls{{
    {idLabel2, "Label2", ControlKind::label, kInstructionText, 120, 360, 3135, 1815},
    {idFrame1, "Frame1", ControlKind::frame, "About", 4800, 720, 3375, 2295},
    {idLabel1, "Label1", ControlKind::label, kMainWindowCaption, 120, 120, 8295, 1335},
    {idLabel4, "Label4", ControlKind::label,
     "The location of the configuration.ini file of V4 beta", 240, 840, 4215, 255},
    {idLabel3, "Label3", ControlKind::label,
     "The location of the folder 'buy_furni', ending with a \\", 240, 1800, 4215, 255},
    {idInputLoc, "inputLoc", ControlKind::textBox, "", 120, 2040, 4455, 375},
    {idSettingLoc, "settingLoc", ControlKind::textBox, "", 120, 1200, 4455, 375},
    {idCmdConvert, "cmdConvert", ControlKind::button, "Convert to SQL table!", 120, 2520, 4455,
     435},
    {idImage1, "Image1", ControlKind::picture, "", -120, -120, 5880, 1980},
    {idText2, "Text2", ControlKind::textBox, "@", 8520, 3840, 2775, 975},
    {idFiles2, "files2", ControlKind::folderList, "", 8640, 3720, 2655, 990},
}};

inline constexpr std::array<ControlLayout, 2> kProgressControls{{
    {idProgressLabel1, "Label1", ControlKind::centredLabel, "Converting...", 240, 120, 4215, 375},
    {idConvertProgress, "convertProgress", ControlKind::progressBar, "", 120, 600, 4575, 255},
}};

/// Twips to pixels at `dpi` (15 twips to a pixel at 96 dpi), rounded to the nearest.
constexpr int twipsToPixels(int twips, int dpi) {
    const long scaled = static_cast<long>(twips) * dpi;
    return static_cast<int>(scaled >= 0 ? (scaled + 720) / 1440 : -((-scaled + 720) / 1440));
}

}  // namespace varnel::win32
