// Lookup of one value in the server's settings file (configuration.ini).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnel::settings {

/// The value of `key` in `section` of the settings file at `filePath`, decoded from
/// Windows-1252 to UTF-8 and cut to 99,999 characters; `defaultValue` when the file, the
/// section or the key is missing. Never reports an error.
std::string readINI(std::string_view section, std::string_view key, const std::string& filePath,
                    std::string_view defaultValue);

/// What readINI finds in settings text `content`: whether `section` is there, and the value of
/// `key` in its first occurrence (decoded and cut as readINI does), if the key is there.
struct INILookup {
    bool sectionFound = false;
    std::optional<std::string> value;
};
INILookup lookUpINI(std::string_view content, std::string_view section, std::string_view key);

}  // namespace varnel::settings
