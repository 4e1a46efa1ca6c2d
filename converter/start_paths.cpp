/*
 * Builds the default paths below the program folder. Joining a folder that ends in a slash doubles
 * it, so collapseSeparators drops the second: "/srv/" gives "/srv/buy_furni/".
 */
#include "start_paths.hpp"

namespace varnel::app {

std::string collapseSeparators(std::string_view text) {
    std::string collapsed;
    collapsed.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        collapsed += text[i];
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') ++i;
    }
    return collapsed;
}

StartPaths defaultStartPaths(std::string_view programFolder) {
    const std::string folder(programFolder);
    return {collapseSeparators(folder + "/local/settings/configuration.ini"),
            collapseSeparators(folder + "/buy_furni/")};
}

}  // namespace varnel::app
