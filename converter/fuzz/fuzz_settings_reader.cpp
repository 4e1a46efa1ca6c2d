// Property fuzzer of the settings file reader: whatever the text, the value found is a decoded
// piece of it (in a text without a byte-order mark), the lookup ignores the case of names, and a
// section put first is found.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/mod_ini.hpp"
#include "settings/windows1252.hpp"
#include "settings/windows1252_encoder.hpp"

namespace {

std::string caseContent, caseSection, caseKey;

void check(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property violated: %s\n  section: \"%s\"\n  key: \"%s\"\n  content: \"",
                 property, caseSection.c_str(), caseKey.c_str());
    for (const char c : caseContent) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x20 && code < 0x7F)
            std::fprintf(stderr, "%c", c);
        else
            std::fprintf(stderr, "\\x%02X", code);
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

std::string swappedCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A name that stands in a file as itself: no bracket, "=", ";", blank or line break.
bool plainName(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name) {
        if (c == '[' || c == ']' || c == '=' || c == ';' || c == ' ' || c == '\t' || c == '\r' ||
            c == '\n' || static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnel::settings;
    FuzzedDataProvider input(data, size);
    caseSection = input.ConsumeRandomLengthString(16);
    caseKey = input.ConsumeRandomLengthString(16);
    caseContent = input.ConsumeRemainingBytesAsString();

    const INILookup found = lookUpINI(caseContent, caseSection, caseKey);
    check(!found.value || found.sectionFound, "a value is only found in a section");
    // A text after a byte-order mark is UTF-8 or UTF-16; without one, every byte is a character.
    const bool marked = caseContent.starts_with("\xEF\xBB\xBF") ||
                        caseContent.starts_with("\xFF\xFE") || caseContent.starts_with("\xFE\xFF");
    if (found.value && !marked) {
        const Windows1252Encoding raw = encodeWindows1252(*found.value);
        check(raw.encoded, "the value is decoded Windows-1252");
        check(raw.bytes.size() <= 99'999, "the value is cut to 99,999 characters");
        check(caseContent.find(raw.bytes) != std::string::npos, "the value stands in the text");
    }
    const INILookup swapped =
        lookUpINI(caseContent, swappedCase(caseSection), swappedCase(caseKey));
    check(swapped.sectionFound == found.sectionFound && swapped.value == found.value,
          "names are compared without regard to case");

    if (plainName(caseSection) && plainName(caseKey)) {
        const std::string first = "[" + caseSection + "]\r\n" + caseKey + " = probe\r\n";
        const INILookup put = lookUpINI(first + caseContent, caseSection, caseKey);
        check(put.sectionFound && put.value == "probe", "a section put first is found");
    }
    return 0;
}
