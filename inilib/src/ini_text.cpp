#include "ini_text.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lexiform::detail {

namespace {

constexpr auto npos = std::u16string_view::npos;

// First offset in [first, last] at which `unit` stands and `accept` agrees; npos when none.
template <typename Accept>
std::size_t scanForUnit(std::u16string_view text, char16_t unit, std::size_t first,
                        std::size_t last, Accept accept) {
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t at = first; at <= last; ++at) {
            if (text[at] == unit && accept(at)) return at;
        }
        return npos;
    } else {
        // The C library's byte scan for the unit's low byte is much faster than a loop over units;
        // hits at odd bytes or with another high byte are passed over.
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t endByte = (last + 1) * sizeof(char16_t);
        const auto lowByte = static_cast<unsigned char>(unit & 0xFF);
        for (std::size_t offset = first * sizeof(char16_t); offset < endByte;) {
            const void* hit = std::memchr(bytes + offset, lowByte, endByte - offset);
            if (hit == nullptr) return npos;
            const auto hitByte =
                static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
            const std::size_t at = hitByte / sizeof(char16_t);
            if (hitByte % sizeof(char16_t) == 0 && text[at] == unit && accept(at)) return at;
            offset = (at + 1) * sizeof(char16_t);
        }
        return npos;
    }
}

// First offset in [first, last] at which `a` stands directly followed by `b` and `accept` agrees.
template <typename Accept>
std::size_t scanForPair(std::u16string_view text, char16_t a, char16_t b, std::size_t first,
                        std::size_t last, Accept accept) {
    const char16_t* units = text.data();
    std::size_t at = first;
#if defined(__SSE2__)
    // Eight units at a time, comparing each unit with `a` and its successor with `b`.
    const __m128i aLanes = _mm_set1_epi16(static_cast<short>(a));
    const __m128i bLanes = _mm_set1_epi16(static_cast<short>(b));
    for (; at + 8 <= last; at += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + 1));
        // Each unit sets two mask bits; its even bit stands for it.
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
                        _mm_cmpeq_epi16(here, aLanes), _mm_cmpeq_epi16(next, bLanes)))) &
                    0x5555u;
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(mask)) / 2;
            if (accept(candidate)) return candidate;
        }
    }
#endif
    for (; at <= last; ++at) {
        if (units[at] == a && units[at + 1] == b && accept(at)) return at;
    }
    return npos;
}

}  // namespace

std::size_t search(std::u16string_view text, std::u16string_view pattern,
                   std::size_t from) noexcept {
    if (from > text.size() || pattern.size() > text.size() - from) return npos;
    if (pattern.empty()) return from;
    const std::size_t lastStart = text.size() - pattern.size();
    // Candidates are found by one unit (or pair) of the pattern, the anchor. CR and LF end every
    // line of INI text, so a rarer unit anchors better; a pattern of line breaks alone is anchored
    // on an empty line's LF CR when it has one.
    std::size_t anchor = pattern.find_first_not_of(u"\r\n");
    const auto matchesFrom = [&](std::size_t anchorAt) {
        return text.substr(anchorAt - anchor, pattern.size()) == pattern;
    };
    if (anchor == npos) {
        anchor = pattern.find(u"\n\r");
        if (anchor != npos) {
            const auto at =
                scanForPair(text, u'\n', u'\r', from + anchor, lastStart + anchor, matchesFrom);
            return at == npos ? npos : at - anchor;
        }
        anchor = 0;
    }
    const auto at =
        scanForUnit(text, pattern[anchor], from + anchor, lastStart + anchor, matchesFrom);
    return at == npos ? npos : at - anchor;
}

Position find(std::u16string_view text, std::u16string_view pattern) noexcept {
    if (text.empty()) return 0;
    if (pattern.empty()) return 1;
    const auto at = search(text, pattern);
    return at == std::u16string_view::npos ? 0 : static_cast<Position>(at) + 1;
}

std::u16string_view tail(std::u16string_view text, Position position) {
    if (position < 1) throw TextOperationError("tail: position below 1");
    const auto offset = static_cast<std::size_t>(position - 1);
    return offset >= text.size() ? std::u16string_view{} : text.substr(offset);
}

std::u16string_view head(std::u16string_view text, Position length) {
    if (length < 0) throw TextOperationError("head: negative length");
    return text.substr(0, static_cast<std::size_t>(length));
}

std::u16string replaceAll(std::u16string_view text, std::u16string_view from,
                          std::u16string_view to) {
    if (from.empty()) return std::u16string(text);
    std::u16string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (auto at = search(text, from); at != std::u16string_view::npos;
         at = search(text, from, copied)) {
        result.append(text.substr(copied, at - copied)).append(to);
        copied = at + from.size();
    }
    result.append(text.substr(copied));
    return result;
}

std::u16string sectionHeader(std::u16string_view section) {
    std::u16string header;
    header.reserve(section.size() + 2);
    header.append(1, u'[').append(section).append(1, u']');
    return header;
}

std::u16string_view getSection(std::u16string_view text, std::u16string_view section) {
    return sectionAt(text, find(text, sectionHeader(section)));
}

std::u16string_view sectionAt(std::u16string_view text, Position headerPosition) {
    auto sectionText = tail(text, headerPosition);
    if (const Position end = find(sectionText, u"\r\n["); end != 0) {
        sectionText = head(sectionText, end - 1);
    }
    return sectionText;
}

}  // namespace lexiform::detail
