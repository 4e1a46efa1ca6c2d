#include "lexiform.hpp"

#include <initializer_list>

#include "ini_text.hpp"

namespace lexiform {

using detail::find;
using detail::kLineBreak;
using detail::Position;

namespace {

std::u16string concat(std::initializer_list<std::u16string_view> pieces) {
    std::size_t length = 0;
    for (const auto piece : pieces) length += piece.size();
    std::u16string result;
    result.reserve(length);
    for (const auto piece : pieces) result.append(piece);
    return result;
}

// Offsets within a section's text of a key line's key (its first unit) and of the end of its value.
struct KeyLine {
    std::size_t begin;
    std::size_t end;
};

// The first line after the header line that begins with key + "=". Only such a line counts as the
// key: a plain-text match would also hit longer keys, values and headers and change them.
std::optional<KeyLine> findKeyLine(std::u16string_view sectionText, std::size_t headerLength,
                                   std::u16string_view key) {
    if (headerLength > sectionText.size()) return std::nullopt;
    const std::u16string lineStart = concat({kLineBreak, key, u"="});
    const auto at = detail::search(sectionText, lineStart, headerLength);
    if (at == std::u16string_view::npos) return std::nullopt;
    const std::size_t begin = at + kLineBreak.size();
    const auto end = detail::search(sectionText, kLineBreak, at + lineStart.size());
    return KeyLine{begin, end == std::u16string_view::npos ? sectionText.size() : end};
}

// Where a new key line goes in a section's text: behind its last line and behind the empty lines
// that follow it, except that of a run of n trailing line breaks only n/3 + n%3 are passed (each
// group of three counts as one), the rest staying behind the new line.
std::size_t newKeyLineOffset(std::u16string_view sectionText) {
    std::size_t trailing = 0;
    for (auto body = sectionText; body.ends_with(kLineBreak);
         body.remove_suffix(kLineBreak.size())) {
        ++trailing;
    }
    const std::size_t passed = trailing / 3 + trailing % 3;
    return sectionText.size() - (trailing - passed) * kLineBreak.size();
}

}  // namespace

std::u16string readString(std::u16string_view input, std::u16string_view key,
                          std::u16string_view section) {
    const std::u16string header = detail::sectionHeader(section);
    const Position headerAt = find(input, header);
    if (headerAt == 0) return {};
    const auto rest = detail::tail(input, headerAt + static_cast<Position>(header.size()));
    const Position keyAt = find(rest, key);
    if (keyAt == 0) return {};
    // The text must hold key + "=" somewhere; the occurrence just found usually shows it at once,
    // which spares a second pass over the whole text.
    const bool keyIsFollowedByEquals =
        rest.substr(static_cast<std::size_t>(keyAt - 1) + key.size()).starts_with(u'=');
    if (!keyIsFollowedByEquals && find(input, concat({key, u"="})) == 0) return {};
    auto value = detail::tail(rest, keyAt + static_cast<Position>(key.size()) + 1);
    try {
        value = detail::head(value, find(value, kLineBreak) - 1);
    } catch (const detail::TextOperationError&) {
        // No line break follows: the step is abandoned and the value runs to the end of the text.
    }
    return std::u16string(value);
}

ModResult modString(std::u16string_view current, std::u16string_view newContent,
                    std::u16string_view key, std::u16string_view section) {
    const std::u16string header = detail::sectionHeader(section);
    std::optional<std::u16string> written;
    if (const Position headerAt = find(current, header); headerAt == 0) {
        if (!newContent.empty()) {
            written = concat({current, kLineBreak, header, kLineBreak, key, u"=", newContent});
        }
    } else {
        const auto sectionText = detail::sectionAt(current, headerAt);
        const auto sectionOffset = static_cast<std::size_t>(headerAt - 1);
        if (const auto line = findKeyLine(sectionText, header.size(), key)) {
            const auto before = current.substr(0, sectionOffset + line->begin);
            const auto after = current.substr(sectionOffset + line->end);
            written = newContent.empty() ? concat({before, after})
                                         : concat({before, key, u"=", newContent, after});
        } else if (!newContent.empty()) {
            const std::size_t at = sectionOffset + newKeyLineOffset(sectionText);
            written = concat(
                {current.substr(0, at), kLineBreak, key, u"=", newContent, current.substr(at)});
        }
    }
    std::u16string returned =
        detail::replaceAll(written ? *written : current, u"\r\n\r\n", kLineBreak);
    return {std::move(returned), std::move(written)};
}

}  // namespace lexiform
