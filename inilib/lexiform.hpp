// Lexiform: reading and editing INI text held in memory.
// Texts are UTF-16; lengths and positions count UTF-16 code units.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lexiform {

/// The value of `key` in section `section` of `input`, or the empty text when there is none.
/// Never fails (but for std::bad_alloc).
std::u16string readString(std::u16string_view input, std::u16string_view key,
                          std::u16string_view section);

/// Outcome of modString: the text returned to the caller, and the text to write back into the
/// caller's current text (empty optional: leave the caller's text as it is).
struct ModResult {
    std::u16string returned;
    std::optional<std::u16string> written;
};

/// Sets `key` in `section` of `current` to `newContent` (adding section and key as needed);
/// an empty `newContent` removes the key. The key is the first line of the section (after its
/// header line) that begins with key + "="; only that line, in the section at its first header,
/// changes. Throws only std::bad_alloc.
ModResult modString(std::u16string_view current, std::u16string_view newContent,
                    std::u16string_view key, std::u16string_view section);

}  // namespace lexiform
