// The system's code page on Windows: the ANSI code page when each of its characters is one byte.
// A multi-byte ANSI code page (Japanese, Chinese, Korean) has no table of 256 characters, so such
// a system gets Windows-1252 instead.
#include <windows.h>

#include "char_conversions.hpp"

namespace glyphwright {
namespace {

CodePage readAnsiCodePage() {
    CPINFO info{};
    if (GetCPInfo(CP_ACP, &info) == 0 || info.MaxCharSize != 1) return windows1252();
    CodePage codePage{};
    for (int code = 0; code < 256; ++code) {
        const char byte = static_cast<char>(code);
        wchar_t character = 0;
        // Like the platform's own conversion, a byte that names nothing stands for itself.
        const bool converted = MultiByteToWideChar(CP_ACP, 0, &byte, 1, &character, 1) == 1;
        codePage[static_cast<std::size_t>(code)] =
            static_cast<char16_t>(converted ? character : code);
    }
    return codePage;
}

}  // namespace

const CodePage& systemCodePage() {
    static const CodePage ansiCodePage = readAnsiCodePage();
    return ansiCodePage;
}

}  // namespace glyphwright
