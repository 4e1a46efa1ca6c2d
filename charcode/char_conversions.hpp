// The two conversions of the Glyphwright between character codes and characters of the system's
// single-byte code page. Plain C++ without a toolkit: the windows only forward their texts here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace glyphwright {

/// The program's title, also the title of its message box.
inline constexpr std::u16string_view kProgramTitle = u"The Glyphwright";

/// What Retrieve char answers when no code from 1 to 255 gives the text.
inline constexpr std::u16string_view kNoMatches = u"Sorry, no matches.";

/// Thrown by makeChar when the text names no character; message() is the text shown to the user.
class InvalidCharCode : public std::runtime_error {
public:
    explicit InvalidCharCode(std::u16string_view charIdText);
    const std::u16string& message() const noexcept { return message_; }

private:
    std::u16string message_;
};

/// The message for a text that names no character: the text is quoted unchanged, blanks included.
std::u16string invalidCharCodeMessage(std::u16string_view charIdText);

/// Reads a decimal integer with optional blanks around it and an optional leading sign; empty
/// when the text is no such number or its value lies outside the signed 32-bit range.
std::optional<std::int32_t> parseInt32(std::u16string_view text);

/// A single-byte code page: the character of each code from 0 to 255.
using CodePage = std::array<char16_t, 256>;

/// Windows-1252; its five unassigned codes give the control characters of the same value.
const CodePage& windows1252();

/// The system's single-byte code page, read once from the platform (code_page_*.cpp): Windows-1252
/// on Linux; on Windows the ANSI code page when it is single-byte, else Windows-1252.
const CodePage& systemCodePage();

/// The character that `code` names in `codePage`; empty when the code lies outside 0 to 255.
std::optional<char16_t> characterOfCode(std::int32_t code,
                                        const CodePage& codePage = systemCodePage());

/// Make char: the one-character text named by the number in `charIdText`.
/// Throws InvalidCharCode when the text is no 32-bit number or the number is no code.
std::u16string makeChar(std::u16string_view charIdText,
                        const CodePage& codePage = systemCodePage());

/// Retrieve char: the lowest code from 1 to 255 whose character is exactly the whole
/// `charText`, in decimal digits, or kNoMatches when there is none.
std::u16string retrieveChar(std::u16string_view charText,
                            const CodePage& codePage = systemCodePage());

}  // namespace glyphwright
