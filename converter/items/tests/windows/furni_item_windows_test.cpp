// Item folders on Windows: names outside ASCII are buyids as they stand, the folders below a root
// are counted, and the attribute files are read as Windows-1252.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "items/furni_item.hpp"
#include "run/conversion_run.hpp"
#include "settings/text_paths.hpp"
#include "settings/wide_text.hpp"
#include "temp_tree.hpp"

namespace {

using varnel::convert::countSubFolders;
using varnel::convert::FurniRow;
using varnel::convert::holdsItemFile;
using varnel::convert::readFurniItem;
using varnel::settings::narrow;
using varnel::settings::textOfPath;

// Binary mode keeps Windows from writing a line feed as CR LF. The stream is a temporary, so the
// file is closed when the statement ends and can be read at once.
void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The nine required attribute files, each holding its own name and the item's tag.
void writeItem(const std::filesystem::path& folder, const std::string& nameBytes, bool withStack) {
    // Creates one level only, so the root must exist already.
    std::filesystem::create_directory(folder);
    // Each file holds its own name, so a value that lands in the wrong column shows up in the
    // comparison.
    for (const char* attribute :
         {"cust", "height", "inroom", "is", "loc", "sitheight", "type", "var"})
        writeBytes(folder / (std::string(attribute) + ".txt"), attribute);
    writeBytes(folder / "name.txt", nameBytes);
    if (withStack) writeBytes(folder / "stack.txt", "1");
}

// root_ is only a path here; each test creates the folders it needs. folder_ must stay declared
// before root_, whose initializer uses it.
class WindowsItemTree : public ::testing::Test {
protected:
    varnel::testing::WindowsTempFolder folder_;
    // The root itself lies below a name outside ASCII.
    const std::filesystem::path root_ = folder_.path() / L"serv\u00E9r" / L"buy_furni";
};

// The folder names go from one accented letter through Chinese and Cyrillic to a surrogate pair:
// 0xD83D and 0xDE00 are two wchar_t on Windows but the single character U+1F600, four bytes in
// UTF-8. In the name files, byte 0xE9 must become é and byte 0x80 the euro sign, as Windows-1252
// has them.
TEST_F(WindowsItemTree, FolderNamesOutsideAsciiAreTheBuyids) {
    std::filesystem::create_directories(root_);
    const struct {
        std::wstring folder;
        std::string nameFile;  // Windows-1252 bytes
        bool withStack;
        std::string name;  // as UTF-8
    } items[] = {
        {L"caf\u00E9", "Caf\xE9 chair", true, "Caf\u00E9 chair"},
        {L"\u6A21\u578B", "\x80 lamp", false, "\u20AC lamp"},
        {L"\u043A\u0440\u0435\u0441\u043B\u043E 7", "chair", true, "chair"},
        {std::wstring{L'x', wchar_t(0xD83D), wchar_t(0xDE00)}, "smile", false, "smile"},
    };
    for (const auto& item : items) writeItem(root_ / item.folder, item.nameFile, item.withStack);
    writeBytes(root_ / "readme.txt", "not an item");

    // Four folders and readme.txt lie in the root, and the count must be 4.
    EXPECT_EQ(countSubFolders(textOfPath(root_)), static_cast<std::int64_t>(std::size(items)));
    for (const auto& item : items) {
        const std::string nameText = textOfPath(item.folder);
        const FurniRow row = readFurniItem(textOfPath(root_), nameText);
        // The buyid must be the folder's name in UTF-8, reached here by narrow() while the reader
        // was given the result of textOfPath().
        EXPECT_EQ(row[FurniRow::buyid], narrow(item.folder));
        EXPECT_EQ(row[FurniRow::name], item.name) << nameText;
        EXPECT_EQ(row[FurniRow::cust], "cust") << nameText;
        EXPECT_EQ(row[FurniRow::iss], "is") << nameText;
        EXPECT_EQ(row[FurniRow::hsit], "sitheight") << nameText;
        // A missing stack.txt gives "0" and not an empty value.
        EXPECT_EQ(row[FurniRow::stack], item.withStack ? "1" : "0") << nameText;
        EXPECT_FALSE(row.noItemFile) << nameText;
        EXPECT_TRUE(holdsItemFile(textOfPath(root_), nameText)) << nameText;
    }
}

// An empty root, a missing one and a plain file all count as 0 and none of them throws.
TEST_F(WindowsItemTree, ARootThatIsNoFolderHasNoSubFolders) {
    std::filesystem::create_directories(root_);
    EXPECT_EQ(countSubFolders(textOfPath(root_)), 0);
    EXPECT_EQ(countSubFolders(textOfPath(root_ / L"missing")), 0);
    writeBytes(root_ / L"file\u00E9", "x");
    EXPECT_EQ(countSubFolders(textOfPath(root_ / L"file\u00E9")), 0);
    // A trailing separator changes nothing.
    std::filesystem::create_directory(root_ / L"\u00E9");
    // The root now holds a file and one folder, of which only the folder counts.
    EXPECT_EQ(countSubFolders(textOfPath(root_) + "\\"), 1);
}

// The buyid comes from the folder's name and not from a file, so it is filled even when there is
// nothing to read.
TEST_F(WindowsItemTree, AFolderWithoutItemFilesSaysSo) {
    std::filesystem::create_directories(root_ / L"empty\u00E9");
    const FurniRow row = readFurniItem(textOfPath(root_), textOfPath(L"empty\u00E9"));
    EXPECT_TRUE(row.noItemFile);
    EXPECT_FALSE(holdsItemFile(textOfPath(root_), textOfPath(L"empty\u00E9")));
    EXPECT_EQ(row[FurniRow::buyid], "empty\u00E9");
}

TEST_F(WindowsItemTree, AFolderWhereAFileBelongsIsUnreadableNotMissing) {
    std::filesystem::create_directories(root_);
    writeItem(root_ / L"caf\u00E9", "Caf\xE9 chair", true);
    // The file has to go first, since a folder cannot be created under a name that a file holds.
    std::filesystem::remove(root_ / L"caf\u00E9" / "name.txt");
    std::filesystem::create_directory(root_ / L"caf\u00E9" / "name.txt");
    std::filesystem::remove(root_ / L"caf\u00E9" / "var.txt");
    const FurniRow row = readFurniItem(textOfPath(root_), textOfPath(L"caf\u00E9"));
    // name.txt exists as a folder and var.txt does not exist at all; the two states must stay
    // apart.
    EXPECT_EQ(row.files[FurniRow::name], FurniRow::FileState::unreadable);
    EXPECT_EQ(row.files[FurniRow::var], FurniRow::FileState::absent);
    // The message puts a forward slash before the file name, on Windows too.
    EXPECT_NE(row.unreadable.find("/name.txt is not a regular file"), std::string::npos)
        << row.unreadable;
}

}  // namespace
