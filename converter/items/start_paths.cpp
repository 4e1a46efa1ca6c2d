/*
 * Builds the proposed paths by appending fixed suffixes to the program folder in the platform's
 * separator.
 */
#include "start_paths.hpp"

namespace varnel::app {

std::string collapseSeparators(std::string_view text, char separator) {
    std::string collapsed;
    collapsed.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        collapsed += text[i];
        if (text[i] == separator && i + 1 < text.size() && text[i + 1] == separator) ++i;
    }
    return collapsed;
}

StartPaths defaultStartPaths(std::string_view programFolder, char separator) {
    const auto below = [&](std::string_view suffix) {
        std::string path(programFolder);
        for (const char c : suffix) path += c == '/' ? separator : c;
        // The root folder "/" joined with "/buy_furni/" gives "//buy_furni/", which collapses to
        // "/buy_furni/"; "C:\" works the same way with its own separator.
        return collapseSeparators(path, separator);
    };
    return {below("/local/settings/configuration.ini"), below("/buy_furni/")};
}

}  // namespace varnel::app
