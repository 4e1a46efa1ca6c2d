/*
 * Converts paths through widen and narrow, which keep even lone surrogates; folder names arrive as
 * UTF-8, so buyidOfFolderName just copies them.
 */
#include "text_paths.hpp"
#include "wide_text.hpp"

namespace varnel::settings {

std::filesystem::path pathOfText(std::string_view text) {
    return std::filesystem::path(widen(text));
}

std::string textOfPath(const std::filesystem::path& path) {
    return narrow(path.native());
}

std::string buyidOfFolderName(std::string_view nameText) {
    return std::string(nameText);
}

}  // namespace varnel::settings
