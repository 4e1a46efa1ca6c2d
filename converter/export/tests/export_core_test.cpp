// The export's parts that need no database: the folder name check, the Windows-1252 encoder, the
// item files as the reader reads them back, and the folder writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "export/export_folder.hpp"
#include "export/export_name_check.hpp"
#include "export/item_files.hpp"
#include "item_tree.hpp"
#include "items/furni_item.hpp"
#include "settings/windows1252.hpp"
#include "settings/windows1252_encoder.hpp"

namespace varnel::convert {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// One name and the answer expected under each rule set; the two differ where only Windows objects.
struct NameCase {
    std::string buyid;
    std::string posixProblem;    // "" accepted
    std::string windowsProblem;  // "" accepted
};

// Used by GoogleTest to print a failing case. Control characters are shown as hex, a line feed as
// \xa, so that they cannot disturb the terminal or the report.
std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    out << '"';
    for (const char ch : c.buyid) {
        if (static_cast<unsigned char>(ch) < 0x20) {
            out << "\\x" << std::hex << static_cast<int>(ch) << std::dec;
        } else {
            out << ch;
        }
    }
    return out << '"';
}

class NameCheck : public ::testing::TestWithParam<NameCase> {};

// Runs each name through both rule sets, which also shows that the Windows rules refuse whatever
// the POSIX rules refuse, and with the same words.
TEST_P(NameCheck, GivesTheProblemOfEachRuleSet) {
    EXPECT_EQ(exportNameProblem(GetParam().buyid, NameRules::posix), GetParam().posixProblem);
    EXPECT_EQ(exportNameProblem(GetParam().buyid, NameRules::windows), GetParam().windowsProblem);
}

// These repeat the phrases of exportNameProblem letter for letter; a changed wording there has to
// be changed here too.
const std::string kEmpty = "is empty";
const std::string kItself = "names a folder itself, not an item folder in it";
const std::string kSlash = "holds a \"/\", which separates folders";
const std::string kControl = "holds a control character";
const std::string kBackslash = "holds a \"\\\", which separates folders on Windows";
const std::string kTrailing = "ends in a dot or a blank, which Windows drops from names";
const std::string kDevice = "is the name of a Windows device";
std::string forbidden(char c) {
    return "holds a \"" + std::string(1, c) + "\", which Windows names do not take";
}

// The cases sit on the edges of the rules. 255 bytes pass and 256 do not. "nul .txt" is a device
// because the blank before the extension is dropped, while "COM10" is none because only one digit
// may follow, and "LPT" lacks its number. The name with a NUL is built with its length of 3, as it
// would otherwise end after the "a". "tab\t" is refused for its control character before the
// Windows rules are reached.
INSTANTIATE_TEST_SUITE_P(
    Names, NameCheck,
    ::testing::Values(
        NameCase{"4711", "", ""}, NameCase{"Chair (red) 1.5", "", ""},
        NameCase{"caf\xC3\xA9 \xE2\x82\xAC", "", ""}, NameCase{".hidden", "", ""},
        NameCase{"...x", "", ""}, NameCase{"", kEmpty, kEmpty}, NameCase{".", kItself, kItself},
        NameCase{"..", kItself, kItself}, NameCase{"/", kSlash, kSlash},
        NameCase{"../escape", kSlash, kSlash}, NameCase{"a/b", kSlash, kSlash},
        NameCase{"/etc", kSlash, kSlash}, NameCase{std::string("a\0b", 3), kControl, kControl},
        NameCase{"line\nbreak", kControl, kControl}, NameCase{"tab\t", kControl, kControl},
        NameCase{"\x1B[31m", kControl, kControl}, NameCase{"del\x7F", kControl, kControl},
        NameCase{std::string(255, 'x'), "", ""},
        NameCase{std::string(256, 'x'), "is longer than 255 bytes", "is longer than 255 bytes"},
        NameCase{"..\\escape", "", kBackslash}, NameCase{"\\", "", kBackslash},
        NameCase{"C:", "", forbidden(':')}, NameCase{"file:stream", "", forbidden(':')},
        NameCase{"a*b", "", forbidden('*')}, NameCase{"what?", "", forbidden('?')},
        NameCase{"say \"hi\"", "", forbidden('"')}, NameCase{"<x>", "", forbidden('<')},
        NameCase{"a|b", "", forbidden('|')}, NameCase{"dot.", "", kTrailing},
        NameCase{"blank ", "", kTrailing}, NameCase{"CON", "", kDevice},
        NameCase{"con", "", kDevice}, NameCase{"Prn.txt", "", kDevice},
        NameCase{"aux.tar.gz", "", kDevice}, NameCase{"NUL", "", kDevice},
        NameCase{"nul .txt", "", kDevice}, NameCase{"COM0", "", kDevice},
        NameCase{"com9.log", "", kDevice}, NameCase{"LPT1", "", kDevice},
        NameCase{"lpt\xC2\xB9", "", kDevice}, NameCase{"CONIN$", "", kDevice},
        NameCase{"conout$.x", "", kDevice}, NameCase{"CONSOLE", "", ""}, NameCase{"COM10", "", ""},
        NameCase{"LPT", "", ""}, NameCase{"xcon", "", ""}, NameCase{"nully", "", ""}));

// Goes through all 256 byte values, so the encoder has to be the exact inverse of the decoder,
// also for the few codes to which Windows-1252 assigns no character.
TEST(Windows1252Encoder, GivesBackEveryByteThatTheDecoderRead) {
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
    const settings::Windows1252Encoding encoded =
        settings::encodeWindows1252(settings::decodeWindows1252(everyByte));
    ASSERT_TRUE(encoded.encoded) << encoded.offending;
    EXPECT_EQ(encoded.bytes, everyByte);
}

// A text that cannot be encoded, with the part that is to be blamed and where it begins, counted
// in bytes from 0.
struct Unencodable {
    std::string text;
    std::string offending;
    std::size_t offset;
};

class Windows1252Refusal : public ::testing::TestWithParam<Unencodable> {};

TEST_P(Windows1252Refusal, NamesTheFirstCharacterItCannotHold) {
    const settings::Windows1252Encoding encoded = settings::encodeWindows1252(GetParam().text);
    EXPECT_FALSE(encoded.encoded);
    EXPECT_EQ(encoded.offending, GetParam().offending);
    EXPECT_EQ(encoded.offset, GetParam().offset);
    // No half-encoded text may come back, which a caller could mistake for a result.
    EXPECT_TRUE(encoded.bytes.empty());
}

// A valid character is reported with all its bytes, but broken UTF-8 with one byte only: the
// overlong pair C0 AF gives just C0. describe in item_files.cpp tells the two kinds apart by this
// length. Offsets count bytes, so the emoji after "x" is at 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, Windows1252Refusal,
    ::testing::Values(Unencodable{"ab\xE2\x98\x83", "\xE2\x98\x83", 2},  // a snowman
                      Unencodable{"\xC4\x80", "\xC4\x80", 0},            // A with macron
                      Unencodable{"\xC2\x80", "\xC2\x80", 0},  // U+0080: 0x80 decodes to the euro
                      Unencodable{"x\xF0\x9F\x98\x80y", "\xF0\x9F\x98\x80", 1},  // an emoji
                      Unencodable{"\xFF", "\xFF", 0},                            // no UTF-8
                      Unencodable{"ok\xC3", "\xC3", 2},                          // cut short
                      Unencodable{"\xC0\xAF", "\xC0", 0}));                      // overlong

// The values follow FurniRow's field order: place 0 goes to cust.txt, 5 to name.txt, 8 to var.txt,
// and 9 is the buyid, which names the folder.
FurniRow rowOf(std::array<std::string, FurniRow::kFieldCount> values) {
    FurniRow row;
    row.values = std::move(values);
    return row;
}

// The whole way out and back: a row is encoded, written, and read again by the importer's reader.
// The values mix empty texts, CR LF and plain LF line ends and characters beyond ASCII, since each
// of these could be lost or altered on the way.
TEST(ItemFiles, AreReadBackIntoTheSameRow) {
    TempFolder root;
    const FurniRow row = rowOf({"0,0,0\r\n", "1.5", "", "1", "\r\n", "Caf\xC3\xA9 \xE2\x82\xAC",
                                "0.5\n", "chair", "line one\r\nline two\r\n", "k\xC3\xBChl", "0"});
    const ItemFiles files = itemFilesOf(row);
    ASSERT_EQ(files.problem, "");
    ExportFolder folder(root.text());
    ASSERT_EQ(folder.writeItem(row[FurniRow::buyid], files.files, false), "");

    // Compares all the fields at once, the buyid included, which the reader takes from the
    // folder's name.
    EXPECT_EQ(readFurniItem(root.text(), row[FurniRow::buyid]).values, row.values);
    // stack.txt is written even for the reader's default, so that the folder says it.
    EXPECT_TRUE(fs::exists(root.path() / "k\xC3\xBChl" / "stack.txt"));
    // In UTF-8 the same text takes 9 bytes, so a size of 6 shows that it really was converted.
    EXPECT_EQ(fs::file_size(root.path() / "k\xC3\xBChl" / "name.txt"), 6u);  // "Café €" in 1252
}

// The fields before it can be encoded, so the message must name the file at fault and not simply
// the first one. "snow " takes bytes 0 to 4, which puts the snowman at byte 5.
TEST(ItemFiles, AValueWindows1252CannotHoldNamesItsFileAndCharacter) {
    FurniRow row = rowOf({"", "", "", "", "", "ok", "", "", "snow \xE2\x98\x83", "x", "0"});
    EXPECT_EQ(itemFilesOf(row).problem,
              "var.txt: the character \"\xE2\x98\x83\" (U+2603) at byte 5 has no Windows-1252 "
              "form; the item is not written rather than written changed");
}

// Reads in binary so that line ends are compared as stored. A file that cannot be opened gives "".
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Runs the same item twice, first without and then with permission to replace, and looks after
// each run at both the content and the number of files.
TEST(ExportFolderWriter, KeepsAnExistingFileUnlessToldToReplaceIt) {
    TempFolder root;
    const ItemFiles files =
        itemFilesOf(rowOf({"c", "h", "i", "s", "l", "new name", "h", "t", "v", "7", "1"}));
    // Put there before the folder is opened, so the opening check has to accept this item folder,
    // incomplete as it is.
    testing::writeBytes(root.path() / "7" / "name.txt", "old name");
    ExportFolder folder(root.text());

    // name.txt is not the first file in the writing order, so this also shows that the search for
    // existing files covers the whole item before writing begins.
    EXPECT_EQ(folder.writeItem("7", files.files, false),
              "name.txt: exists already (--force replaces it)");
    EXPECT_EQ(contentOf(root.path() / "7" / "name.txt"), "old name");
    // Refused before any file is written: the folder holds only the file that was there.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path() / "7"), fs::directory_iterator()),
              1);

    EXPECT_EQ(folder.writeItem("7", files.files, true), "");
    EXPECT_EQ(contentOf(root.path() / "7" / "name.txt"), "new name");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path() / "7"), fs::directory_iterator()),
              10);
}

// The link leads out of the export folder to a file that must survive. Opening the name and
// writing to it would go through the link and change "outside"; moving a finished file over the
// name replaces the link itself.
TEST(ExportFolderWriter, ReplacesALinkInTheItemFolderWithoutWritingWhereItPoints) {
    TempFolder root, outside;
    const fs::path target = outside.path() / "target";
    testing::writeBytes(target, "outside");
    const ItemFiles files =
        itemFilesOf(rowOf({"c", "h", "i", "s", "l", "n", "h", "t", "v", "7", "1"}));
    fs::create_directory(root.path() / "7");
    fs::create_symlink(target, root.path() / "7" / "cust.txt");
    // Opening succeeds, as the link bears the name of an item file; what becomes of it is left to
    // writeItem.
    ExportFolder folder(root.text());

    // A link counts as an existing file, so without permission to replace it is left alone.
    EXPECT_EQ(folder.writeItem("7", files.files, false),
              "cust.txt: exists already (--force replaces it)");
    EXPECT_EQ(folder.writeItem("7", files.files, true), "");
    // The target keeps its content, and the next two lines show that a regular file now stands
    // where the link was.
    EXPECT_EQ(contentOf(target), "outside");
    EXPECT_FALSE(fs::is_symlink(root.path() / "7" / "cust.txt"));
    EXPECT_EQ(contentOf(root.path() / "7" / "cust.txt"), "c");
}

// Four levels are missing here, one of them with a blank in its name, and the constructor alone
// has to create them.
TEST(ExportFolderWriter, CreatesTheMissingFoldersAboveTheExportFolder) {
    TempFolder root;
    const fs::path deep = root.path() / "usb stick" / "backups" / "2026" / "buy_furni";
    ExportFolder folder(deep.string());
    const ItemFiles files =
        itemFilesOf(rowOf({"c", "h", "i", "s", "l", "n", "h", "t", "v", "7", "1"}));
    EXPECT_EQ(folder.writeItem("7", files.files, false), "");
    EXPECT_EQ(contentOf(deep / "7" / "cust.txt"), "c");
}

// A regular file stands in the middle of the path, so the folder below it cannot be made. The
// message must give the path as passed in and the system's own reason.
TEST(ExportFolderWriter, AnExportFolderThatCannotBeCreatedIsNamedInTheError) {
    TempFolder root;
    testing::writeBytes(root.path() / "a file", "");
    const std::string belowAFile = root.text() + "/a file/export";
    try {
        ExportFolder folder(belowAFile);
        // Without this line a constructor that throws nothing would let the test pass.
        FAIL() << "no error";
    } catch (const ExportFolderError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the export folder \"" + belowAFile + "\" cannot be created: Not a directory");
    }
}

// What an existing export folder holds, and what the export says of it ("" accepted).
struct FolderContent {
    // Describes the case in the test's output.
    std::string what;
    // Fills the export folder, which exists and is empty when this is called.
    std::function<void(const fs::path&)> make;
    std::string refusal;  // after "the export folder \"DIR\" "
};

// Prints the description alone, because the function in `make` has no readable form.
std::ostream& operator<<(std::ostream& out, const FolderContent& content) {
    return out << content.what;
}

// The same ending as in the writer's messages; the two must be changed together.
const std::string kOnlyItemFolders =
    "; an export writes only into a folder that is empty or holds only item folders";

// Covers what an export folder may hold before the first item is written to it.
class ExistingExportFolder : public ::testing::TestWithParam<FolderContent> {};

// Opens a prepared folder and compares the refusal, or its absence, with the expected one. The
// count of entries before and after shows that opening changes nothing inside.
TEST_P(ExistingExportFolder, IsTakenOnlyWhenItHoldsNothingButItemFolders) {
    TempFolder root, outside;
    const fs::path dir = root.path() / "export";
    fs::create_directory(dir);
    GetParam().make(dir);
    // The recursive iterator does not follow links to folders by default. That matters for the
    // case with a link to "/", which would otherwise walk the whole file system.
    const auto before =
        std::distance(fs::recursive_directory_iterator(dir), fs::recursive_directory_iterator());
    // Stays "" when the folder is accepted, which is then compared with an empty expectation.
    std::string refusal;
    try {
        ExportFolder folder(dir.string());
    } catch (const ExportFolderError& error) {
        refusal = error.what();
    }
    EXPECT_EQ(refusal, GetParam().refusal.empty()
                           ? ""
                           : "the export folder \"" + dir.string() + "\" " + GetParam().refusal);
    // Nothing is written by a refused or an accepted opening.
    EXPECT_EQ(
        std::distance(fs::recursive_directory_iterator(dir), fs::recursive_directory_iterator()),
        before);
}

// Makes a complete item folder with all ten files. Their content does not matter, since the
// opening check goes by names and kinds of entries.
void itemFolder(const fs::path& folder) {
    for (const char* file : {"cust.txt", "height.txt", "inroom.txt", "is.txt", "loc.txt",
                             "name.txt", "sitheight.txt", "type.txt", "var.txt", "stack.txt"})
        testing::writeBytes(folder / file, "x");
}

// The accepted cases come first: nothing at all, complete and incomplete item folders, and
// leftovers of an interrupted export. Each refused case breaks one rule only, so that its message
// shows which one was applied. The last two want a link to a folder refused although it leads to
// one, and a line break in a name printed as \n instead of splitting the message.
INSTANTIATE_TEST_SUITE_P(
    Contents, ExistingExportFolder,
    ::testing::Values(
        FolderContent{"empty", [](const fs::path&) {}, ""},
        FolderContent{"item folders of an earlier export",
                      [](const fs::path& dir) {
                          itemFolder(dir / "1");
                          itemFolder(dir / "caf\xC3\xA9");
                      },
                      ""},
        FolderContent{"an empty folder and one with some item files",
                      [](const fs::path& dir) {
                          // An item folder need not be complete: an export that was stopped can
                          // leave an empty one or one with some files.
                          fs::create_directory(dir / "empty");
                          testing::writeBytes(dir / "some" / "name.txt", "x");
                      },
                      ""},
        FolderContent{"what a killed export left",
                      [](const fs::path& dir) {
                          // The process number may be any digits, since the export that left the
                          // file was another process.
                          testing::writeBytes(dir / "1" / ".name.txt.4711.part", "x");
                      },
                      ""},
        FolderContent{"a file of the user's",
                      [](const fs::path& dir) {
                          // A proper item folder stands next to the stray file, so one good entry
                          // must not be enough.
                          itemFolder(dir / "1");
                          testing::writeBytes(dir / "notes.txt", "mine");
                      },
                      "holds \"notes.txt\", which is not an item folder" + kOnlyItemFolders},
        FolderContent{"a folder holding another file",
                      [](const fs::path& dir) {
                          // Complete as an item folder but for one file too many, which is enough
                          // to refuse the whole export folder.
                          itemFolder(dir / "photos");
                          testing::writeBytes(dir / "photos" / "holiday.jpg", "x");
                      },
                      "holds \"photos/holiday.jpg\", which is not an item file" + kOnlyItemFolders},
        FolderContent{
            "a folder holding a folder",
            [](const fs::path& dir) { fs::create_directories(dir / "project" / "name.txt"); },
            "holds \"project/name.txt\", which is not an item file" + kOnlyItemFolders},
        FolderContent{
            "a temporary file of another name",
            [](const fs::path& dir) {
                // Has the shape of a temporary file, but "notes.txt" inside it is not an item
                // file's name, so no export can have written it.
                testing::writeBytes(dir / "1" / ".notes.txt.4711.part", "x");
            },
            "holds \"1/.notes.txt.4711.part\", which is not an item file" + kOnlyItemFolders},
        FolderContent{"a link to a folder",
                      [](const fs::path& dir) { fs::create_directory_symlink("/", dir / "root"); },
                      "holds \"root\", which is not an item folder" + kOnlyItemFolders},
        FolderContent{"a name with a line break",
                      [](const fs::path& dir) { testing::writeBytes(dir / "a\nb", "x"); },
                      "holds \"a\\nb\", which is not an item folder" + kOnlyItemFolders}));

// The link is made after the folder was opened, so the check at opening cannot have seen it, and
// writeItem has to notice it by itself.
TEST(ExportFolderWriter, ALinkThatCameWhereAnItemFolderGoesIsNotFollowed) {
    TempFolder root, outside;
    ExportFolder folder(root.text());
    fs::create_directory_symlink(outside.path(), root.path() / "linked");
    const ItemFiles files =
        itemFilesOf(rowOf({"c", "h", "i", "s", "l", "n", "h", "t", "v", "linked", "1"}));

    // Permission to replace is given and still does not help: it covers the files in an item
    // folder, not what stands in place of the folder.
    EXPECT_EQ(folder.writeItem("linked", files.files, true),
              "a link or a file stands where the item folder goes; it is left alone");
    // Nothing may have been written through the link.
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

// A file system without hard links (FAT, exFAT) and, where told, without a rename that refuses
// to replace; `intruder` puts a file where the item file goes just before the link is refused,
// as another program could.
struct LinklessFileSystem {
    // The replacement calls are static functions without an object to hold state, so switches and
    // counters are static as well. They keep their values from one test to the next and have to be
    // set at the start of each.
    static inline bool renameWorks = true;
    static inline bool intruder = false;
    static inline int linkCalls = 0;
    static inline int renameCalls = 0;

    // Stands in for the hard link by which a finished file gets its final name. It always fails,
    // so the writer has to fall back on another way.
    static int link(int fromFolder, const char*, int toFolder, const char* to, int) {
        (void)fromFolder;
        ++linkCalls;
        if (intruder) {
            // O_EXCL makes the file only where none stands, so the intruder does not overwrite
            // anything itself.
            const int file = ::openat(toFolder, to, O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (file >= 0) {
                const ssize_t written = ::write(file, "theirs", 6);
                (void)written;
                ::close(file);
            }
        }
        // The answer is the same whether or not the intruder has just put a file there. The writer
        // therefore learns nothing about that file from the link and has to find it in the step
        // that follows.
        errno = EPERM;  // what vfat answers
        return -1;
    }
    // Stands in for the second way, a rename that fails rather than replaces.
    static int renameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
        ++renameCalls;
        if (!renameWorks) {
            // Tells the writer that the flag is not supported, as opposed to a file being in the
            // way, so it has to try a further way.
            errno = EINVAL;  // a file system that takes no rename flags
            return -1;
        }
        // Handed on to the real call, so that the kernel decides whether a file stands under the
        // name.
        return systemPublishCalls().renameNoReplace(fromFolder, from, toFolder, to);
    }
};

// One kind of file system, with or without an intruder, and what is expected of it: the answer of
// writeItem and the content of cust.txt afterwards.
struct PublishCase {
    std::string what;
    bool renameWorks;
    bool intruder;
    std::string error;
    std::string custContent;
};

std::ostream& operator<<(std::ostream& out, const PublishCase& c) {
    return out << c.what;
}

class PublishingWithoutLinks : public ::testing::TestWithParam<PublishCase> {};

// Checks that the ways around a missing hard link keep the same promises: a file appears complete,
// a file of someone else is not replaced, and no temporary file remains.
TEST_P(PublishingWithoutLinks, WritesEachFileWholeAndNeverReplacesOne) {
    LinklessFileSystem::renameWorks = GetParam().renameWorks;
    LinklessFileSystem::intruder = GetParam().intruder;
    // Set back to zero because the counts of the previous case would otherwise add up with these.
    LinklessFileSystem::linkCalls = LinklessFileSystem::renameCalls = 0;
    TempFolder root;
    // The calls are passed to the constructor, so only the step that gives a file its final name
    // is replaced; the rest runs on the real file system.
    ExportFolder folder(
        root.text(), PublishCalls{LinklessFileSystem::link, LinklessFileSystem::renameNoReplace});
    const ItemFiles files =
        itemFilesOf(rowOf({"c", "h", "i", "s", "l", "n", "h", "t", "v", "7", "1"}));

    // Run without permission to replace, because that is where a plain rename would do harm: it
    // replaces silently.
    EXPECT_EQ(folder.writeItem("7", files.files, false), GetParam().error);

    // cust.txt is the first file to be published, so the intruder gets in its way and the item
    // ends there. "theirs" must then still be its content.
    EXPECT_EQ(contentOf(root.path() / "7" / "cust.txt"), GetParam().custContent);
    // Proves that the replaced calls were used at all; without it the test could pass on the
    // ordinary way.
    EXPECT_GE(LinklessFileSystem::linkCalls, 1);
    // Each refused link is followed by exactly one try of the rename, also where the rename is not
    // supported.
    EXPECT_EQ(LinklessFileSystem::renameCalls, LinklessFileSystem::linkCalls);
    // Written whole or not at all, and no temporary file is left.
    const std::size_t expectedFiles = GetParam().error.empty() ? 10 : 1;
    // After a failure only the intruder's file remains: neither later item files nor a temporary
    // one.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path() / "7"), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(expectedFiles));
    if (GetParam().error.empty()) {
        // The reader accepts the item, so the files are complete and not merely present.
        EXPECT_EQ(readFurniItem(root.text(), "7").values[FurniRow::name], "n");
        // Once there, a file is kept: the next export without --force refuses it.
        EXPECT_EQ(folder.writeItem("7", files.files, false),
                  "cust.txt: exists already (--force replaces it)");
    }
}

// Crosses the two switches, rename supported or not and intruder or not, so that each way of
// publishing is tried both with a free name and with one that was taken at the last moment.
INSTANTIATE_TEST_SUITE_P(
    FileSystems, PublishingWithoutLinks,
    ::testing::Values(PublishCase{"rename without replacing", true, false, "", "c"},
                      PublishCase{"neither link nor rename flags", false, false, "", "c"},
                      PublishCase{"rename, a file came meanwhile", true, true,
                                  "cust.txt: exists already (--force replaces it)", "theirs"},
                      PublishCase{"neither, a file came meanwhile", false, true,
                                  "cust.txt: exists already (--force replaces it)", "theirs"}));

}  // namespace
}  // namespace varnel::convert
