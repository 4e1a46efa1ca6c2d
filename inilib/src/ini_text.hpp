// The text operations every Lexiform algorithm is written in, and the private section cutter.
// Positions are 1-based and count UTF-16 code units; position 0 means "not found".
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lexiform::detail {

using Position = std::ptrdiff_t;

inline constexpr std::u16string_view kLineBreak = u"\r\n";

/// Raised by tail and head for an invalid position or length; readString absorbs it step by step.
class TextOperationError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// Offset of the first occurrence of `pattern` in `text` at or after offset `from`, npos when none:
/// std::u16string_view::find, faster.
std::size_t search(std::u16string_view text, std::u16string_view pattern,
                   std::size_t from = 0) noexcept;

/// Position of the first occurrence of `pattern` in `text`; 0 when absent or when `text` is empty;
/// 1 when `pattern` is empty and `text` is not.
Position find(std::u16string_view text, std::u16string_view pattern) noexcept;

/// The units of `text` from `position` on; empty beyond the end. Throws TextOperationError when
/// `position` is below 1.
std::u16string_view tail(std::u16string_view text, Position position);

/// The first `length` units of `text` (all of it when longer). Throws TextOperationError when
/// `length` is negative.
std::u16string_view head(std::u16string_view text, Position length);

/// `text` with every occurrence of `from`, taken left to right without overlap, replaced by `to`;
/// `text` unchanged when `from` is empty.
std::u16string replaceAll(std::u16string_view text, std::u16string_view from,
                          std::u16string_view to);

/// "[" + section + "]".
std::u16string sectionHeader(std::u16string_view section);

/// The text of `section` within `text`: from the first occurrence of its header up to, not
/// including, the first CR LF that is followed by "[". A view into `text`. Throws
/// TextOperationError when the header does not occur.
std::u16string_view getSection(std::u16string_view text, std::u16string_view section);

/// getSection for a header already found at `headerPosition` (as find reports it).
std::u16string_view sectionAt(std::u16string_view text, Position headerPosition);

}  // namespace lexiform::detail
