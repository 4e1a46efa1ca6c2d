// Text from outside the program (folder names, table values, driver messages) made fit for a
// terminal: nothing in it can start a line, move the cursor or change how the terminal draws.
#pragma once

#include <string>
#include <string_view>

namespace varnel::convert {

/// Whether the character `code` acts on a terminal instead of showing: the C0 and C1 controls,
/// DEL, and the characters that break or reorder a line (U+2028, U+2029, the bidirectional
/// embeddings, overrides and isolates).
bool actsOnTerminal(char32_t code);

/// `text` with each such character escaped: \r, \n, \t, \xNN for the other C0 controls and DEL,
/// \uXXXX for the rest; each byte that is not part of valid UTF-8 as \xNN. Backslashes stay as
/// they are, so that a path or message reads as written, and escaping twice changes nothing.
std::string escapedText(std::string_view text);

/// `text` between double quotes, escaped as escapedText and with \\ and \" for a backslash and a
/// double quote, so that the exact value can be read back.
std::string quotedText(std::string_view text);

/// A name on a line of its own or among words: as it is when it is plain (not empty, no blank at
/// either end, nothing escapedText would change, no backslash or double quote), else quotedText.
/// Ordinary names keep their look, and no name can pass for more than one or for other text.
std::string nameText(std::string_view name);

/// The output of a JSON writer with every character that acts on a terminal written as a \uXXXX
/// escape: writers leave DEL, the C1 controls and the line separators raw. `json` is valid UTF-8.
std::string jsonForTerminal(std::string_view json);

}  // namespace varnel::convert
