#include "export_name_check.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace varnel::convert {
namespace {

// The longest name either system's common file systems take (ext4: bytes; NTFS: UTF-16 units,
// which a UTF-8 name of this many bytes never exceeds).
constexpr std::size_t kLongestName = 255;

std::string lowered(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Windows opens the device instead of a file for these names, with any extension ("nul.txt")
// and, for the numbered ones, the superscript digits as well.
bool isWindowsDeviceName(std::string_view name) {
    std::string stem = lowered(name.substr(0, name.find('.')));
    while (!stem.empty() && (stem.back() == ' ')) stem.pop_back();
    static constexpr std::array<std::string_view, 6> kPlain = {"con", "prn",    "aux",
                                                               "nul", "conin$", "conout$"};
    if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) return true;
    if (stem.size() < 4) return false;
    const std::string_view prefix = std::string_view(stem).substr(0, 3);
    if (prefix != "com" && prefix != "lpt") return false;
    const std::string_view number = std::string_view(stem).substr(3);
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
    // Superscript one, two and three in UTF-8.
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

NameRules hostNameRules() noexcept {
#ifdef _WIN32
    return NameRules::windows;
#else
    return NameRules::posix;
#endif
}

std::string exportNameProblem(std::string_view buyid, NameRules rules) {
    if (buyid.empty()) return "is empty";
    if (buyid == "." || buyid == "..") return "names a folder itself, not an item folder in it";
    if (buyid.find('/') != std::string_view::npos) return "holds a \"/\", which separates folders";
    for (const char c : buyid) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) return "holds a control character";
    }
    if (buyid.size() > kLongestName) {
        return "is longer than " + std::to_string(kLongestName) + " bytes";
    }
    if (rules == NameRules::posix) return {};

    if (buyid.find('\\') != std::string_view::npos)
        return "holds a \"\\\", which separates folders on Windows";
    if (const std::size_t at = buyid.find_first_of(":*?\"<>|"); at != std::string_view::npos)
        return "holds a \"" + std::string(1, buyid[at]) + "\", which Windows names do not take";
    if (buyid.back() == '.' || buyid.back() == ' ')
        return "ends in a dot or a blank, which Windows drops from names";
    if (isWindowsDeviceName(buyid)) return "is the name of a Windows device";
    return {};
}

}  // namespace varnel::convert
