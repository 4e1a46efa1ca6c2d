// The item folders below the root: listed, counted, and the answer to a root without any.
#pragma once

#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::convert {

/// The answer to a root folder without sub-folders (the window's convert button, the command).
inline constexpr std::string_view kNoSubFoldersMessage =
    "Sorry, but are you sure that this folder contains all your buy_furni files?";

/// The root folder could not be listed; what() names the folder and the system's reason.
class PreparationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One item folder: its name on disk, through which its files are read, and its buyid, the text
/// that name shows.
struct ItemFolder {
    std::string onDisk;
    std::string buyid;
    auto operator<=>(const ItemFolder&) const = default;
};

/// The item folders below `rootText`, sorted by name. Throws PreparationError when the folder
/// cannot be listed.
std::vector<ItemFolder> listItemFolders(const std::string& rootText);

/// Number of immediate sub-folders of `rootText`; 0 when it names no folder.
std::int64_t countSubFolders(const std::string& rootText);

}  // namespace varnel::convert
