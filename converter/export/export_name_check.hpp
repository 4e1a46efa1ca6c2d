// Whether a buyid from the table may name an item folder of an export.
#pragma once

#include <string>
#include <string_view>

namespace varnel::convert {

/// The file systems whose naming rules an exported folder name must follow.
enum class NameRules {
    posix,    // any bytes but "/" and NUL, at most 255 of them
    windows,  // also no "\\" or : * ? " < > |, no device name, no trailing dot or blank
};

/// The rules of the system this program runs on.
NameRules hostNameRules() noexcept;

/// "" when `buyid` is one plain path component under `rules` (naming neither the folder itself,
/// its parent, a device nor anything below it), otherwise why it is refused, as a phrase such as
/// "is empty" that follows the name.
std::string exportNameProblem(std::string_view buyid, NameRules rules);

}  // namespace varnel::convert
