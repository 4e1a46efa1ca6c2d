// The window frmCharMaker on Windows: shows the two conversions and forwards every click to the
// core, as the Qt window does on Linux.
#pragma once

#include <windows.h>

namespace glyphwright {

/// Registers the window class, creates frmCharMaker centred on the screen with the keyboard focus
/// in charID and shows it; returns the window, or nullptr when the platform refused to make it.
HWND createCharMakerWindow(HINSTANCE instance, int showCommand);

/// Runs the window's messages, dialog keys included (Tab moves the focus), until it is closed;
/// returns the program's exit code.
int runCharMakerWindow(HWND window);

}  // namespace glyphwright
