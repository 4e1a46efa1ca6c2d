// Property fuzzer of the export's folder name check: a name it accepts is one plain path
// component that names no folder above or beside the export folder, on either system's rules.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "export/export_name_check.hpp"

namespace {

// The name is printed as hex because it may hold control characters or broken UTF-8. The abort
// makes libFuzzer stop and keep the input.
void check(bool holds, const char* property, std::string_view name) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\n  name:", property);
    for (const char c : name) std::fprintf(stderr, " %02X", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using varnel::convert::exportNameProblem;
    using varnel::convert::NameRules;
    const std::string_view name(reinterpret_cast<const char*>(data), size);

    const bool posixAccepts = exportNameProblem(name, NameRules::posix).empty();
    const bool windowsAccepts = exportNameProblem(name, NameRules::windows).empty();
    // Read this as an implication: it fails only when Windows' rules accept a name that the POSIX
    // rules refuse. The Windows block below therefore sees only names that passed the POSIX
    // checks, so name.back() there never meets an empty name.
    check(!windowsAccepts || posixAccepts, "Windows' rules are the stricter", name);
    if (posixAccepts) {
        check(!name.empty() && name != "." && name != "..", "names no folder itself", name);
        check(name.size() <= 255, "fits a file system's name", name);
        for (const char c : name) {
            const auto code = static_cast<unsigned char>(c);
            check(c != '/' && code >= 0x20 && code != 0x7F, "no separator or control character",
                  name);
        }
        // Joined to a folder, the name adds exactly one component below it.
        const std::filesystem::path joined = std::filesystem::path("/export") / std::string(name);
        // A separator would show here: "a/b" gives the parent "/export/a", and "/etc" replaces the
        // left side altogether, giving the parent "/".
        check(joined.parent_path() == "/export" && joined.filename() == std::string(name),
              "one component below the export folder", name);
        // Normalizing resolves dots by text alone, without touching the disk: "/export/.." would
        // become "/" and fail.
        check(joined.lexically_normal().string().starts_with("/export/"),
              "stays below the export folder", name);
    }
    if (windowsAccepts) {
        check(name.find_first_of("\\:*?\"<>|") == std::string_view::npos,
              "no character Windows names refuse", name);
        check(name.back() != '.' && name.back() != ' ', "no trailing dot or blank", name);
        // Windows finds a device name in the part before the first dot, ignoring case and trailing
        // blanks: "con .txt" comes down to "CON". A name without a dot is taken whole.
        std::string stem(name.substr(0, name.find('.')));
        for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        while (!stem.empty() && stem.back() == ' ') stem.pop_back();
        // The length of four matters: "COM1" is a device, "COM10" is an ordinary name.
        const bool device =
            stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
            stem == "CONOUT$" ||
            (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
             stem[3] >= '0' && stem[3] <= '9');
        check(!device, "no device name", name);
    }
    return 0;
}
