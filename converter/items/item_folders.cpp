/*
 * Walks the immediate sub-folders of a root once for two uses: a sorted list of items and a plain
 * count. They differ on a listing error: listItemFolders throws away what it gathered and raises
 * PreparationError, while countSubFolders answers 0, not a partial count.
 */
#include "item_folders.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "settings/text_paths.hpp"

namespace varnel::convert {
namespace {

namespace fs = std::filesystem;

// Calls `visit` with the own name of every immediate sub-folder of `rootText` (symbolic links
// to folders included). Returns the first error of the listing.
template <typename Visit>
std::error_code forEachSubFolder(const std::string& rootText, Visit visit) {
    std::error_code error;
    fs::directory_iterator entry(settings::pathOfText(rootText), error);
    for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
        // The type check has its own error code, so an entry whose type cannot be told is skipped
        // and the listing goes on.
        std::error_code typeError;
        if (entry->is_directory(typeError)) visit(settings::textOfPath(entry->path().filename()));
    }
    return error;
}

}  // namespace

std::vector<ItemFolder> listItemFolders(const std::string& rootText) {
    std::vector<ItemFolder> items;
    const std::error_code error = forEachSubFolder(rootText, [&](const std::string& name) {
        items.push_back({name, settings::buyidOfFolderName(name)});
    });
    if (error) {
        throw PreparationError("The folder \"" + rootText +
                               "\" could not be listed: " + error.message());
    }
    // Directory order is unspecified; sorting compares onDisk first, then buyid.
    std::sort(items.begin(), items.end());
    return items;
}

std::int64_t countSubFolders(const std::string& rootText) {
    std::int64_t count = 0;
    const std::error_code error = forEachSubFolder(rootText, [&](const std::string&) { ++count; });
    return error ? 0 : count;
}

}  // namespace varnel::convert
