// Fuzzer of the C interface: arbitrary bytes as the four texts. Every argument that is not
// well-formed UTF-8 must give 1 with no result; otherwise the results must be well-formed UTF-8
// ending in NUL. LeakSanitizer checks that nothing is left behind.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lexiform.h"

namespace {

// Aborts instead of returning, since libFuzzer reports an abort as a crash and keeps the input.
// Unlike assert, it still works when NDEBUG is defined.
void check(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property violated: %s\n", property);
        std::abort();
    }
}

// Well-formed UTF-8 by the table of Unicode 15, section 3.9 (table 3-7).
bool wellFormedUtf8(std::string_view text) {
    // The bytes are read as unsigned because a signed char would turn 0x80 and above negative, and
    // the range tests below would miss them.
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        // The bound is tested before the byte is read, so a sequence cut off by the end of the
        // text is rejected without reading past it.
        const auto in = [&](std::size_t k, unsigned low, unsigned high) {
            return i + k < size && b[i + k] >= low && b[i + k] <= high;
        };
        const unsigned lead = b[i];
        std::size_t length = 0;
        // A lead that matches no branch, such as 0x80, 0xC0 or 0xF5, keeps length 0. The narrower
        // second-byte ranges shut out overlong forms (E0, F0), surrogates (ED) and values above
        // U+10FFFF (F4). For example, ED A0 80 would be U+D800; A0 lies above 0x9F, so the length
        // stays 0.
        if (lead <= 0x7F)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = in(1, 0x80, 0xBF) ? 2 : 0;
        else if (lead == 0xE0)
            length = in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
            length = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        else if (lead == 0xED)
            length = in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
        else if (lead == 0xF0)
            length = in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        else if (lead >= 0xF1 && lead <= 0xF3)
            length = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        else if (lead == 0xF4)
            length = in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Here `valid` describes the arguments, not the result. Status 2 fails in both cases, so running
// out of memory also counts as a violation.
void checkResult(int status, bool valid, const char* text, std::size_t length) {
    if (!valid) {
        check(status == 1, "invalid UTF-8 gives 1");
        check(text == nullptr && length == 0, "no result after a failure");
        return;
    }
    check(status == 0, "valid UTF-8 succeeds");
    // The null test must come first. text[length] is the extra byte that the length leaves out;
    // strlen would not do, because a result may contain NUL bytes itself.
    check(text != nullptr && text[length] == '\0', "a result ends with NUL");
    check(wellFormedUtf8({text, length}), "a result is well-formed UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    // The order and limits of these reads decide how a saved input is split, so changing them
    // gives existing inputs another meaning.
    const std::string section = data.ConsumeRandomLengthString(16);
    const std::string key = data.ConsumeRandomLengthString(16);
    const std::string value = data.ConsumeRandomLengthString(32);
    const std::string text = data.ConsumeRemainingBytesAsString();
    const bool valid = wellFormedUtf8(section) && wellFormedUtf8(key) && wellFormedUtf8(value) &&
                       wellFormedUtf8(text);
    // The read call takes no value, so a malformed value must make only the second call fail.
    const bool readValid = wellFormedUtf8(section) && wellFormedUtf8(key) && wellFormedUtf8(text);

    char* result = nullptr;
    std::size_t resultLength = 0;
    int status = lexiform_read_string(text.data(), text.size(), key.data(), key.size(),
                                      section.data(), section.size(), &result, &resultLength);
    checkResult(status, readValid, result, resultLength);
    // The pointer keeps its freed address until the next call overwrites it, which that call must
    // do even when it fails.
    lexiform_free(result);

    char* written = nullptr;
    std::size_t writtenLength = 0;
    status = lexiform_mod_string(text.data(), text.size(), value.data(), value.size(), key.data(),
                                 key.size(), section.data(), section.size(), &result, &resultLength,
                                 &written, &writtenLength);
    checkResult(status, valid, result, resultLength);
    // A null `written` with status 0 is allowed: it means there is no text to store back.
    if (written != nullptr) checkResult(status, valid, written, writtenLength);
    check(valid || written == nullptr, "nothing is written after a failure");
    lexiform_free(result);
    lexiform_free(written);
    return 0;
}
