#include "furni_item.hpp"

#include <filesystem>
#include <system_error>

#include "settings/regular_file.hpp"
#include "settings/text_paths.hpp"
#include "settings/windows1252.hpp"

namespace varnel::convert {

using settings::FileRead;
using settings::readRegularFile;

namespace {

// The path of an item's folder. A root that ends with separators gives the same paths as
// without them, and messages read better without a doubled one.
std::string itemFolderPath(const std::string& rootText, const std::string& itemName) {
    return rootText.substr(0, rootText.find_last_not_of('/') + 1) + '/' + itemName + '/';
}

}  // namespace

std::string_view itemFileNameOf(FurniRow::Field field) noexcept {
    for (const auto& [filled, fileName] : kItemFileNames) {
        if (filled == field) return fileName;
    }
    return {};
}

FurniRow readFurniItem(const std::string& rootText, const std::string& itemName) {
    // Opened once: its ten files are opened by their names in it.
    const settings::FileFolder folder(itemFolderPath(rootText, itemName));
    FurniRow row;
    std::string content;  // one buffer for all the files
    bool anyFile = false;
    for (const auto& [field, fileName] : kItemFileNames) {
        std::error_code reason;
        const FileRead outcome = readRegularFile(folder, fileName, content, settings::readFromFile,
                                                 kLargestItemFile, &reason);
        anyFile = anyFile || outcome != FileRead::absent;
        switch (outcome) {
            case FileRead::tooLarge:
                throw ItemReadError(folder.pathOf(fileName) + " is larger than " +
                                    std::to_string(kLargestItemFile) +
                                    " bytes, more than any column of furniture_template holds");
            case FileRead::read:
                row.values[field] = settings::decodeWindows1252(content);
                break;
            case FileRead::absent:
                row.files[field] = FurniRow::FileState::absent;
                break;
            case FileRead::notRegular:
            case FileRead::unreadable:
                row.files[field] = FurniRow::FileState::unreadable;
                if (row.unreadable.empty()) {
                    row.unreadable =
                        outcome == FileRead::notRegular
                            ? folder.pathOf(fileName) + " is not a regular file"
                            : folder.pathOf(fileName) + " cannot be read: " + reason.message();
                }
                break;
        }
        // A new item's stack.txt counts only as a file that can be opened: a folder of that
        // name is no stack.txt, as an absent one is not.
        if (field == FurniRow::stack &&
            (outcome == FileRead::absent || outcome == FileRead::notRegular))
            row.values[field].assign(1, '0');
    }
    row.values[FurniRow::buyid] = itemName;
    row.noItemFile = !anyFile;
    return row;
}

bool holdsItemFile(const std::string& rootText, const std::string& itemName) {
    const std::string folder = itemFolderPath(rootText, itemName);
    for (const auto& item : kItemFileNames) {
        std::error_code error;
        const auto status =
            std::filesystem::status(settings::pathOfText(folder + std::string(item.second)), error);
        if (status.type() != std::filesystem::file_type::not_found) return true;
    }
    return false;
}

std::string noItemFileMessage(const std::string& buyid) {
    return "the folder \"" + buyid +
           "\" holds none of the ten item files (cust.txt, height.txt, inroom.txt, is.txt, "
           "loc.txt, name.txt, sitheight.txt, stack.txt, type.txt, var.txt), so it is no item "
           "and nothing was written for it";
}

}  // namespace varnel::convert
