// Lookup of one value in the server's settings file (configuration.ini).
#pragma once

#include <string>
#include <string_view>

namespace varnel::settings {

/// The value of `key` in `section` of the settings file at `filePath`, decoded from
/// Windows-1252 to UTF-8 and cut to 99,999 characters; `defaultValue` when the file, the
/// section or the key is missing. Never reports an error.
std::string readINI(std::string_view section, std::string_view key, const std::string& filePath,
                    std::string_view defaultValue);

}  // namespace varnel::settings
