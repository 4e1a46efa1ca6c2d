// Glyphwright: turns a character code into its character and a character into its code.
#include <windows.h>

#include "char_maker_window.hpp"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    const HWND window = glyphwright::createCharMakerWindow(instance, showCommand);
    if (window == nullptr) return 1;
    return glyphwright::runCharMakerWindow(window);
}
