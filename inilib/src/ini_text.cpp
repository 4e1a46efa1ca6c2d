#include "ini_text.hpp"

#include <algorithm>

namespace lexiform::detail {

Position find(std::u16string_view text, std::u16string_view pattern) noexcept {
    if (text.empty()) return 0;
    if (pattern.empty()) return 1;
    const auto at = text.find(pattern);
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

std::u16string replaceAll(std::u16string_view text, std::u16string_view from, std::u16string_view to) {
    if (from.empty()) return std::u16string(text);
    std::u16string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (auto at = text.find(from); at != std::u16string_view::npos; at = text.find(from, copied)) {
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
