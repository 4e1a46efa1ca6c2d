// The two paths that the main window proposes when the converter starts.
#pragma once

#include <string>
#include <string_view>

namespace varnel::app {

/// `text` with every two consecutive `separator`s replaced by one, in a single left-to-right
/// scan: a replaced pair is not looked at again, so "///" becomes "//".
std::string collapseSeparators(std::string_view text, char separator = '/');

/// The settings file and item folder root below the program's folder.
struct StartPaths {
    std::string settingsFile;  // <folder>/local/settings/configuration.ini
    std::string itemRoot;      // <folder>/buy_furni/
};

/// The default paths below `programFolder` (as the platform gives it: "/" for the root folder,
/// otherwise without a trailing "/"), joined and collapsed with `separator` ('\\' on Windows,
/// where a drive's root folder comes as "C:\\").
StartPaths defaultStartPaths(std::string_view programFolder, char separator = '/');

}  // namespace varnel::app
