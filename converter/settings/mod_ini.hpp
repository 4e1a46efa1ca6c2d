// Lookup of one value in the server's settings file (configuration.ini).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnel::settings {

/// The value of `key` in `section` of the settings file at `filePath`, as UTF-8, cut to 99,999
/// characters; `defaultValue` when the file, the section or the key is missing. On Windows the
/// platform's own settings reader reads the file; elsewhere lookUpINI, which follows it. Never
/// reports an error.
std::string readINI(std::string_view section, std::string_view key, const std::string& filePath,
                    std::string_view defaultValue);

/// The text of a settings file's bytes as UTF-8, read as Windows' settings reader reads them: after
/// a UTF-8 or a UTF-16 (little- or big-endian) byte-order mark in that encoding, otherwise as
/// Windows-1252.
std::string settingsFileText(std::string_view content);

/// What readINI finds in the settings file's bytes `content`: whether `section` is there, and the
/// value of `key` in its first occurrence (decoded and cut as readINI does), if the key is there
/// with a value.
struct INILookup {
    bool sectionFound = false;
    std::optional<std::string> value;
};
INILookup lookUpINI(std::string_view content, std::string_view section, std::string_view key);

}  // namespace varnel::settings
