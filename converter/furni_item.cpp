/*
 * Turns one item folder into a row by reading its attribute files one after the other and decoding
 * each from Windows-1252. The reads share one path string and one content buffer, so a result must
 * be used before the next read replaces it. Along the way it notes whether any of the files was
 * there, which decides noItemFile.
 */
#include "furni_item.hpp"

#include "regular_file.hpp"
#include "windows1252.hpp"

#include <utility>

namespace varnel::convert {

using settings::FileRead;
using settings::readRegularFile;

FurniRow readFurniItem(const std::string& rootText, const std::string& itemName) {
    // File names in the order the files are read; the field each one fills.
    static constexpr std::pair<FurniRow::Field, std::string_view> kRequiredFiles[] = {
        {FurniRow::cust, "cust.txt"},     {FurniRow::height, "height.txt"},
        {FurniRow::inroom, "inroom.txt"}, {FurniRow::iss, "is.txt"},
        {FurniRow::loc, "loc.txt"},       {FurniRow::hsit, "sitheight.txt"},
        {FurniRow::type, "type.txt"},     {FurniRow::var, "var.txt"},
        {FurniRow::name, "name.txt"}};

    std::string folder = rootText;
    folder += '/';
    folder += itemName;
    folder += '/';
    // For "items" and "chair" this is 12, the length of "items/chair/". Each call of fileIn cuts
    // the path back to it before adding the next file name.
    const std::size_t folderLength = folder.size();
    auto fileIn = [&](std::string_view fileName) -> const std::string& {
        folder.resize(folderLength);
        folder += fileName;
        return folder;
    };

    FurniRow row;
    std::string content;  // one buffer for all the files
    bool anyFile = false;
    const auto read = [&](std::string_view fileName) {
        const FileRead outcome =
            readRegularFile(fileIn(fileName), content, settings::readFromFile, kLargestItemFile);
        if (outcome == FileRead::tooLarge) {
            throw ItemReadError(folder + " is larger than " + std::to_string(kLargestItemFile) +
                                " bytes, more than any column of furniture_template holds");
        }
        // A file that is there but cannot be read counts as well, so such a folder is still taken
        // for an item.
        anyFile = anyFile || outcome != FileRead::absent;
        return outcome;
    };
    for (const auto& [field, fileName] : kRequiredFiles) {
        if (read(fileName) == FileRead::read) {
            row.values[field] = settings::decodeWindows1252(content);
        }
    }
    // A stack.txt that is there but cannot be read matches neither branch and leaves the empty
    // text, not "0".
    const FileRead stack = read("stack.txt");
    if (stack == FileRead::read) {
        row.values[FurniRow::stack] = settings::decodeWindows1252(content);
    } else if (stack == FileRead::absent) {
        row.values[FurniRow::stack].assign(1, '0');
    }
    row.values[FurniRow::buyid] = itemName;
    row.noItemFile = !anyFile;
    return row;
}

}  // namespace varnel::convert
