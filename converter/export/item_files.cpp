/*
 * Turns a table row into the contents of its item files and decides which names may stand in an
 * item folder. itemFilesOf encodes the fields one by one and gives up at the first that does not
 * fit. temporaryFileName and isItemFolderEntry share one name format, so a change to the first
 * must be followed in the second, or leftovers of an interrupted export would make the next one
 * refuse the folder.
 */
#include "item_files.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "settings/utf8.hpp"
#include "settings/windows1252_encoder.hpp"

namespace varnel::convert {
namespace {

// Expects a failed encoding. A single offending byte means broken UTF-8, because a valid one-byte
// character is ASCII, which Windows-1252 holds.
std::string describe(const settings::Windows1252Encoding& failure) {
    const std::string at = " at byte " + std::to_string(failure.offset);
    if (failure.offending.size() < 2) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X",
                      static_cast<unsigned>(static_cast<unsigned char>(failure.offending[0])));
        return std::string("the byte ") + hex + at + " is not UTF-8 text";
    }
    char32_t code = 0;
    settings::readUtf8Character(failure.offending, 0, code);
    char point[16];
    std::snprintf(point, sizeof point, "U+%04X", static_cast<unsigned>(code));
    return "the character \"" + failure.offending + "\" (" + point + ")" + at +
           " has no Windows-1252 form";
}

// Folds only A to Z, independent of the locale, which is enough for the item file names it is used
// on. Names of different length are unequal.
bool equalNames(std::string_view a, std::string_view b, bool ignoreCase) {
    if (!ignoreCase) return a == b;
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

bool isItemFileName(std::string_view name, bool ignoreCase) {
    return std::any_of(kItemFileNames.begin(), kItemFileNames.end(), [&](const auto& entry) {
        return equalNames(entry.second, name, ignoreCase);
    });
}

constexpr std::string_view kTemporaryEnd = ".part";

}  // namespace

ItemFiles itemFilesOf(const FurniRow& row) {
    ItemFiles item;
    for (std::size_t i = 0; i < kItemFileCount; ++i) {
        const auto& [field, fileName] = kItemFileNames[i];
        settings::Windows1252Encoding encoding = settings::encodeWindows1252(row[field]);
        if (!encoding.encoded) {
            // The files encoded so far stay in `item`, so a caller must look at `problem` before
            // using them.
            item.problem = std::string(fileName) + ": " + describe(encoding) +
                           "; the item is not written rather than written changed";
            return item;
        }
        item.files[i] = ExportFile{fileName, std::move(encoding.bytes)};
    }
    return item;
}

// For "name.txt" and process 4711 this gives ".name.txt.4711.part".
std::string temporaryFileName(std::string_view fileName, unsigned long processId) {
    return "." + std::string(fileName) + "." + std::to_string(processId) +
           std::string(kTemporaryEnd);
}

bool isItemFolderEntry(std::string_view name, bool ignoreCase) {
    if (isItemFileName(name, ignoreCase)) return true;
    // "." file name "." process number ".part"
    if (name.size() <= 1 + kTemporaryEnd.size() || name.front() != '.' ||
        !name.ends_with(kTemporaryEnd))
        return false;
    // ".name.txt.4711.part" has 19 characters, of which the 13 of "name.txt.4711" remain. The last
    // dot, at 8, parts the file name from the process number.
    std::string_view middle = name.substr(1, name.size() - 1 - kTemporaryEnd.size());
    const std::size_t dot = middle.rfind('.');
    // An empty number has to be refused here, since all_of accepts an empty range:
    // ".name.txt..part" would pass otherwise.
    if (dot == std::string_view::npos || dot + 1 == middle.size()) return false;
    const std::string_view number = middle.substr(dot + 1);
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return isItemFileName(middle.substr(0, dot), ignoreCase);
}

}  // namespace varnel::convert
