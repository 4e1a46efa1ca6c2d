/*
 * Hands paths and text through byte for byte; only buyidOfFolderName converts, and only names that
 * are not valid UTF-8.
 */
#include "text_paths.hpp"
#include "windows1252.hpp"

namespace varnel::settings {

std::filesystem::path pathOfText(std::string_view text) {
    return std::filesystem::path(text);
}

std::string textOfPath(const std::filesystem::path& path) {
    return path.native();
}

std::string buyidOfFolderName(std::string_view nameText) {
    return utf8OrWindows1252(nameText);
}

}  // namespace varnel::settings
