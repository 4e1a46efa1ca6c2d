// Property fuzzer of readString and modString. Inputs are decoded into INI-like texts built from
// a small set of pieces (line breaks, brackets, "=", short names, surrogate halves), so that
// sections, keys and their look-alikes turn up often.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ini_text.hpp"
#include "lexiform.hpp"

namespace {

using namespace lexiform;
using detail::find;
using detail::Position;
using detail::search;
constexpr auto npos = std::u16string_view::npos;

// The case under test, printed with a violated property.
std::u16string_view caseText, caseValue, caseKey, caseSection;

void printEscaped(const char* name, std::u16string_view text) {
    std::fprintf(stderr, "  %s: \"", name);
    for (const char16_t unit : text) {
        if (unit == u'\r')
            std::fprintf(stderr, "\\r");
        else if (unit == u'\n')
            std::fprintf(stderr, "\\n");
        else if (unit >= 0x20 && unit < 0x7F)
            std::fprintf(stderr, "%c", static_cast<char>(unit));
        else
            std::fprintf(stderr, "\\x%04X", static_cast<unsigned>(unit));
    }
    std::fprintf(stderr, "\"\n");
}

void check(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property violated: %s\n", property);
        printEscaped("text", caseText);
        printEscaped("value", caseValue);
        printEscaped("key", caseKey);
        printEscaped("section", caseSection);
        std::abort();
    }
}

constexpr std::u16string_view kPieces[] = {
    u"\r\n", u"\r\n", u"\r\n", u"\r\nk=", u"\r\nk=", u"\r\n[a]\r\n", u"[",      u"]",     u"=",
    u"a",    u"a",    u"k",    u"k",      u"b",      u"ke",          u"x",      u" ",     u"\r",
    u"\n",   u"[a]",  u"k=",   u"1",      u"\xE9",   u"\xD83D",      u"\xDE00", u"\r\n[",
};

// Mostly one of a few short names, so that sections and keys of the text are hit often.
std::u16string name(FuzzedDataProvider& data, std::size_t maxPieces);

std::u16string pieces(FuzzedDataProvider& data, std::size_t count) {
    std::u16string text;
    for (std::size_t i = 0; i < count && data.remaining_bytes() > 0; ++i) {
        text += kPieces[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
    }
    return text;
}

std::u16string name(FuzzedDataProvider& data, std::size_t maxPieces) {
    constexpr std::u16string_view kNames[] = {u"a", u"a", u"k", u"k", u"b", u"ke"};
    if (data.ConsumeIntegralInRange(0, 3) != 0) {
        return std::u16string(
            kNames[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)]);
    }
    return pieces(data, data.ConsumeIntegralInRange<std::size_t>(0, maxPieces));
}

// readString exactly as its steps read, each failing step abandoned.
std::u16string stepwiseReadString(std::u16string_view t, std::u16string_view k,
                                  std::u16string_view section) {
    const std::u16string h = detail::sectionHeader(section);
    if (find(t, std::u16string(k) + u"=") == 0 || find(t, h) == 0) return {};
    const auto rest = detail::tail(t, find(t, h) + Position(section.size()) + 2);
    if (find(rest, k) == 0) return {};
    auto v = detail::tail(rest, find(rest, k) + Position(k.size()) + 1);
    try {
        v = detail::head(v, find(v, u"\r\n") - 1);
    } catch (const detail::TextOperationError&) {
    }
    return std::u16string(v);
}

// modString exactly as its steps read, acting on every plain-text occurrence.
ModResult stepwiseModString(std::u16string_view c, std::u16string_view n, std::u16string_view k,
                            std::u16string_view section) {
    const std::u16string h = detail::sectionHeader(section), keyEquals = std::u16string(k) + u"=";
    std::optional<std::u16string> written;
    if (find(c, h) == 0) {
        if (!n.empty())
            written = std::u16string(c) + u"\r\n" + h + u"\r\n" + keyEquals + std::u16string(n);
    } else {
        const auto s = detail::getSection(c, section);
        if (find(s, keyEquals) == 0) {
            if (!n.empty()) {
                const auto t = detail::replaceAll(s, u"\r\n\r\n\r\n", u"\r\n");
                written = detail::replaceAll(c, t, t + u"\r\n" + keyEquals + std::u16string(n));
            }
        } else {
            const std::u16string r = n.empty() ? u"" : keyEquals + std::u16string(n);
            const auto o = readString(s, k, section);
            const auto s2 = detail::replaceAll(s, keyEquals + o, r);
            written = detail::replaceAll(c, s, s2);
        }
    }
    auto returned = detail::replaceAll(written ? *written : c, u"\r\n\r\n", u"\r\n");
    return {std::move(returned), std::move(written)};
}

bool occursOnlyAt(std::u16string_view text, std::u16string_view part, std::size_t at) {
    return search(text, part) == at && search(text, part, at + 1) == npos;
}

std::vector<std::u16string_view> lines(std::u16string_view text) {
    std::vector<std::u16string_view> result;
    for (std::size_t start = 0;;) {
        const auto end = search(text, u"\r\n", start);
        result.push_back(text.substr(start, end == npos ? npos : end - start));
        if (end == npos) return result;
        start = end + 2;
    }
}

bool hasLineBreakUnit(std::u16string_view text) {
    return text.find_first_of(u"\r\n") != npos;
}

void checkRead(std::u16string_view input, std::u16string_view key, std::u16string_view section) {
    check(readString(input, key, section) == stepwiseReadString(input, key, section),
          "readString follows its steps");
}

void checkMod(std::u16string_view c, std::u16string_view n, std::u16string_view k,
              std::u16string_view section) {
    const auto result = modString(c, n, k, section);
    check(result.returned ==
              detail::replaceAll(result.written ? *result.written : c, u"\r\n\r\n", u"\r\n"),
          "the returned text is the written text with its line breaks halved");

    const std::u16string h = detail::sectionHeader(section), keyEquals = std::u16string(k) + u"=";
    const Position headerAt = find(c, h);
    // Where the key's line begins in c when the section has one; whether the first key name after
    // the header is that line's (or, without one, whether there is none); and whether the text is
    // within the limit where plain-text matching is exact.
    bool withinLimit = true, keyLineFirst = true;
    std::size_t keyLineBegin = npos;
    if (headerAt != 0) {
        const auto s = detail::getSection(c, section);
        const auto sectionAt = static_cast<std::size_t>(headerAt - 1);
        const bool startsWithHeader = s.starts_with(h);
        const auto firstKey = startsWithHeader ? search(s, k, h.size()) : npos;
        const auto line = startsWithHeader ? search(s, u"\r\n" + keyEquals, h.size()) : npos;
        if (line != npos) keyLineBegin = sectionAt + line + 2;
        keyLineFirst = firstKey == (keyLineBegin == npos ? npos : keyLineBegin - sectionAt);
        if (find(s, keyEquals) == 0) {
            // Three line breaks in a row before the section's trailing ones are the case where
            // the new line goes behind the section's last line instead.
            auto body = s;
            while (body.ends_with(u"\r\n")) body.remove_suffix(2);
            const auto t = detail::replaceAll(s, u"\r\n\r\n\r\n", u"\r\n");
            withinLimit = search(body, u"\r\n\r\n\r\n") == npos && occursOnlyAt(c, t, sectionAt);
        } else {
            const auto keyText = keyEquals + readString(s, k, section);
            withinLimit = keyLineBegin != npos && keyLineFirst &&
                          occursOnlyAt(s, keyText, keyLineBegin - sectionAt) &&
                          occursOnlyAt(c, s, sectionAt);
        }
    }
    if (withinLimit) {
        const auto stepwise = stepwiseModString(c, n, k, section);
        check(result.returned == stepwise.returned && result.written == stepwise.written,
              "within the limit modString follows its steps");
    }

    // A set changes the key's own line and nothing else.
    if (keyLineBegin != npos && search(k, u"\r\n") == npos && search(n, u"\r\n") == npos) {
        check(result.written.has_value(), "a present key is written");
        const auto before = lines(c), after = lines(*result.written);
        check(before.size() == after.size(), "a set keeps the number of lines");
        const auto changed = std::u16string_view(c).substr(0, keyLineBegin).ends_with(u"\r\n")
                                 ? lines(std::u16string_view(c).substr(0, keyLineBegin)).size() - 1
                                 : npos;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (i == changed) {
                check(after[i] == (n.empty() ? u"" : keyEquals + std::u16string(n)),
                      "the key line holds the new value");
            } else {
                check(before[i] == after[i], "a set leaves every other line");
            }
        }
    }

    // What was set reads back, when the key's line is where a read looks first.
    const bool plainNames = !k.empty() && !hasLineBreakUnit(k) && !hasLineBreakUnit(section);
    if (!n.empty() && search(n, u"\r\n") == npos && plainNames && keyLineFirst) {
        check(result.written.has_value(), "a set with a value is written");
        check(readString(*result.written, k, section) == n, "a set value reads back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const auto section = name(data, 2);
    const auto key = name(data, 2);
    const auto value = pieces(data, data.ConsumeIntegralInRange<std::size_t>(0, 3));
    const auto text = pieces(data, 200);
    caseText = text, caseValue = value, caseKey = key, caseSection = section;
    checkRead(text, key, section);
    checkMod(text, value, key, section);
    return 0;
}
