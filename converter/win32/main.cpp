// VarnelConvertor: adds the server's buy_furni items to the MySQL table furniture_template.
#include <windows.h>

#include <exception>
#include <string>

#include "convertor_windows.hpp"
#include "settings/wide_text.hpp"

namespace {

/// The folder that holds the program file: without a trailing backslash, except for the root
/// folder of a drive ("C:\").
std::string programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    path.resize(path.find_last_of(L'\\') == std::wstring::npos ? 0 : path.find_last_of(L'\\'));
    if (path.size() == 2 && path[1] == L':') path += L'\\';
    return varnel::settings::narrow(path);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    try {
        varnel::win32::ConvertorWindows windows(instance, programFolder());
        windows.show();
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (IsDialogMessageW(windows.mainWindow(), &message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return static_cast<int>(message.wParam);
    } catch (const std::exception& error) {
        MessageBoxW(nullptr, varnel::settings::widen(error.what()).c_str(),
                    L"VarnelProject V4 - Converter", MB_OK | MB_ICONERROR);
        return 1;
    }
}
