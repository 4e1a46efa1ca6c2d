// Conversion between the UTF-8 texts of the C interface and the UTF-16 texts of the core.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lexiform::detail {

/// `text` as UTF-16, or nullopt when it is not well-formed UTF-8 (overlong forms, surrogates and
/// code points above U+10FFFF included).
std::optional<std::u16string> utf8ToUtf16(std::string_view text);

/// `text` as UTF-8; a surrogate that is not part of a pair becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace lexiform::detail
