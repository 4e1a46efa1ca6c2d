// UTF-8, the converter's own text: reading one character strictly and writing one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnel::settings {

/// The length in bytes of the strict UTF-8 character at byte `at` of `text` (which must be inside
/// it), its code in `code`; 0 when the bytes there begin no valid sequence (overlong forms,
/// surrogates and codes beyond U+10FFFF included).
std::size_t readUtf8Character(std::string_view text, std::size_t at, char32_t& code);

/// The characters of UTF-8 `text`: its bytes but continuation bytes (those after a sequence's
/// first).
std::size_t utf8CharacterCount(std::string_view text);

/// Whether all of `bytes` is strict UTF-8.
bool isValidUtf8(std::string_view bytes);

/// Appends character `code` (at most U+10FFFF) to `text` in UTF-8.
void appendUtf8(std::string& text, char32_t code);

}  // namespace varnel::settings
