// One row of furniture_template as the files of its item folder: the inverse of readFurniItem.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "export_folder.hpp"
#include "items/furni_item.hpp"

namespace varnel::convert {

/// The ten files of an item folder, in the order they are written.
inline constexpr std::size_t kItemFileCount = kItemFileNames.size();

/// The files of `row`, or why they cannot be written.
struct ItemFiles {
    std::array<ExportFile, kItemFileCount> files;
    std::string problem;  // "" when every value was encoded
};

/// The ten files that readFurniItem reads back into `row` (its buyid names the folder): each
/// value in Windows-1252, byte for byte as stored (line ends included), stack.txt always.
/// A value that Windows-1252 cannot hold gives a problem naming the file and the character.
ItemFiles itemFilesOf(const FurniRow& row);

/// The name under which the process `processId` writes `fileName` until it is complete.
std::string temporaryFileName(std::string_view fileName, unsigned long processId);

/// Whether an entry named `name` belongs in an item folder that an export wrote: one of the ten
/// item files, or a temporary file that an interrupted export left. `ignoreCase` for file
/// systems that ignore the case of letters.
bool isItemFolderEntry(std::string_view name, bool ignoreCase);

}  // namespace varnel::convert
