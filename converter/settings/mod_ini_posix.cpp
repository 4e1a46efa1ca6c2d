#include "mod_ini.hpp"
#include "regular_file.hpp"

namespace varnel::settings {

std::string readINI(std::string_view section, std::string_view key, const std::string& filePath,
                    std::string_view defaultValue) {
    // Only a regular file is read: a FIFO or a device named here would hang the converter or
    // fill its memory, so it counts as no file at all, as does an empty path.
    std::string content;
    if (readRegularFile(filePath, content) != FileRead::read) return std::string(defaultValue);
    std::optional<std::string> value = lookUpINI(content, section, key).value;
    return value ? std::move(*value) : std::string(defaultValue);
}

}  // namespace varnel::settings
