// The item folder reader, the folder count and the summary text: no database needed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>

#include "item_tree.hpp"
#include "items/furni_item.hpp"
#include "run/conversion_run.hpp"
#include "settings/regular_file.hpp"
#include "settings/windows1252.hpp"
#include "unreadable_file.hpp"

namespace varnel::convert {
namespace {

using testing::ItemFiles;
using testing::TempFolder;
using testing::typicalItem;
using testing::writeItem;
namespace fs = std::filesystem;

// Each file holds its own two-letter value, so two swapped fields would show. The tenth value,
// 4711, comes from the folder's name and from no file; extra.txt and the folder "sub" must leave
// no trace in the row.
TEST(FurniItem, ReadsTheTenFilesIntoTheirFieldsWithTheFolderNameAsBuyid) {
    TempFolder root;
    const ItemFiles files = {{"cust.txt", "cu"},      {"height.txt", "he"}, {"inroom.txt", "in"},
                             {"is.txt", "is"},        {"loc.txt", "lo"},    {"name.txt", "na"},
                             {"sitheight.txt", "si"}, {"type.txt", "ty"},   {"var.txt", "va"},
                             {"stack.txt", "st"},     {"extra.txt", "ex"}};
    writeItem(root.path(), "4711", files);
    std::filesystem::create_directory(root.path() / "4711" / "sub");

    const FurniRow row = readFurniItem(root.text(), "4711");
    const std::array<std::string, FurniRow::kFieldCount> expected = {
        "cu", "he", "in", "is", "lo", "na", "si", "ty", "va", "4711", "st"};
    EXPECT_EQ(row.values, expected);
}

TEST(FurniItem, KeepsEveryByteOfAValueIncludingBlanksQuotesAndTrailingCrLf) {
    TempFolder root;
    ItemFiles files = typicalItem("x");
    // These bytes are all ASCII, which the Windows-1252 decoding leaves as they are, so the row
    // must equal the file byte for byte.
    files["name.txt"] = "  It's a \"chair\"\t\r\n";
    writeItem(root.path(), "1", files);
    EXPECT_EQ(readFurniItem(root.text(), "1")[FurniRow::name], "  It's a \"chair\"\t\r\n");
}

// Covers the ways to have no value: height.txt is missing, loc.txt is empty, cust.txt is a link
// loop, and var.txt and stack.txt are folders. All give empty text but stack, which gives "0".
TEST(FurniItem, MissingOrEmptyFilesGiveEmptyTextAndAnAbsentStackGivesZero) {
    TempFolder root;
    ItemFiles files = typicalItem("x");
    files.erase("stack.txt");
    files.erase("height.txt");
    files.erase("cust.txt");
    files.erase("var.txt");
    files["loc.txt"] = "";
    writeItem(root.path(), "1", files);
    std::filesystem::create_symlink("loop", root.path() / "1" / "loop");
    // "loop" points at itself, so opening cust.txt fails with too many links rather than with a
    // missing file. The value is empty text all the same.
    std::filesystem::create_symlink("loop", root.path() / "1" / "cust.txt");
    std::filesystem::create_directory(root.path() / "1" / "stack.txt");  // a folder is no file
    std::filesystem::create_directory(root.path() / "1" / "var.txt");

    const FurniRow row = readFurniItem(root.text(), "1");
    EXPECT_EQ(row[FurniRow::stack], "0");
    EXPECT_EQ(row[FurniRow::height], "");
    EXPECT_EQ(row[FurniRow::loc], "");
    EXPECT_EQ(row[FurniRow::cust], "");
    EXPECT_EQ(row[FurniRow::var], "");
    EXPECT_EQ(row[FurniRow::type], "chair_x");
    // The files left untouched, such as type.txt, are enough to keep the folder from being marked.
    EXPECT_FALSE(row.noItemFile);
}

// An empty file counts, since the question is whether one of the known names is there, not whether
// it has content; readme.txt is not such a name. holdsItemFile() answers the same question without
// reading a row and must agree with noItemFile in each case.
TEST(FurniItem, AFolderWithoutAnyItemFileIsMarkedAndAnyOneFileIsEnough) {
    struct Case {
        const char* file;  // the one file the folder holds, or nothing
        bool noItemFile;
    };
    for (const Case& c : std::vector<Case>{
             {nullptr, true}, {"stack.txt", false}, {"name.txt", false}, {"readme.txt", true}}) {
        TempFolder root;
        ItemFiles files;
        // Without a file the map stays empty, and writeItem() still creates the folder.
        if (c.file) files[c.file] = "";
        writeItem(root.path(), "1", files);
        const FurniRow row = readFurniItem(root.text(), "1");
        EXPECT_EQ(row.noItemFile, c.noItemFile) << (c.file ? c.file : "none");
        EXPECT_EQ(holdsItemFile(root.text(), "1"), !c.noItemFile) << (c.file ? c.file : "none");
        // Only the case with the empty stack.txt gives empty text; in the other three the file is
        // missing and the value is "0".
        EXPECT_EQ(row[FurniRow::stack], c.file && std::string(c.file) == "stack.txt" ? "" : "0");
    }
}

// A file that is there but gives no value must not pass for a missing one: the comparison
// would take its empty value for the item's. Each kind, in place of a required file and of
// stack.txt, is marked with the file and why; the value is what a new item gets.
TEST(FurniItem, AFileThatIsThereButCannotBeReadIsToldFromAMissingOne) {
    for (const testing::UnreadableKind& kind : testing::unreadableKinds()) {
        for (const FurniRow::Field field : {FurniRow::name, FurniRow::stack}) {
            const std::string fileName(itemFileNameOf(field));
            const std::string label = std::string(kind.what) + " as " + fileName;
            TempFolder root;
            writeItem(root.path(), "1", typicalItem("x"));
            const auto file = root.path() / "1" / fileName;
            // A kind that make() could not set up is printed and skipped, so the test can pass
            // without having tried it; the output tells which ones.
            if (!kind.make(file)) {
                std::cout << "not tried here: " << label << "\n";
                continue;
            }
            const FurniRow row = readFurniItem(root.text(), "1");
            EXPECT_EQ(row.files[field], FurniRow::FileState::unreadable) << label;
            // With position 0, rfind() can match only at the very start, so the message has to
            // begin with the file's full path and a blank.
            EXPECT_EQ(row.unreadable.rfind(root.text() + "/1/" + fileName + " ", 0), 0u)
                << label << ": " << row.unreadable;
            EXPECT_NE(row.unreadable.find(kind.reason), std::string::npos)
                << label << ": " << row.unreadable;
            // A stack.txt that is no regular file gives the "0" of a missing one, while a regular
            // file whose reading fails gives empty text. The name field is empty either way.
            const bool folderLike = std::string(kind.reason) == "is not a regular file";
            EXPECT_EQ(row[field], field == FurniRow::stack && folderLike ? "0" : "") << label;
            // The failure must stay with its one file: the neighbours are read as usual, and the
            // folder still counts as holding item files.
            EXPECT_EQ(row[FurniRow::type], "chair_x") << label;
            EXPECT_EQ(row.files[FurniRow::type], FurniRow::FileState::read) << label;
            EXPECT_FALSE(row.noItemFile) << label;
        }
    }
    // The other side of the distinction: a missing name and a link to a missing target are both
    // absent, and neither leaves a message in `unreadable`.
    TempFolder root;
    ItemFiles files = typicalItem("x");
    files.erase("name.txt");
    files.erase("stack.txt");
    writeItem(root.path(), "1", files);
    fs::create_symlink("nowhere", root.path() / "1" / "stack.txt");  // points at nothing
    const FurniRow row = readFurniItem(root.text(), "1");
    EXPECT_EQ(row.files[FurniRow::name], FurniRow::FileState::absent);
    EXPECT_EQ(row.files[FurniRow::stack], FurniRow::FileState::absent);
    EXPECT_EQ(row.files[FurniRow::var], FurniRow::FileState::read);
    EXPECT_EQ(row.unreadable, "");
    EXPECT_EQ(row[FurniRow::stack], "0");
}

// The file's own empty content wins over the "0" that a missing stack.txt would give.
TEST(FurniItem, AnEmptyStackFileGivesEmptyTextNotZero) {
    TempFolder root;
    ItemFiles files = typicalItem("x");
    files["stack.txt"] = "";
    writeItem(root.path(), "1", files);
    EXPECT_EQ(readFurniItem(root.text(), "1")[FurniRow::stack], "");
}

TEST(FurniItem, RootWithOrWithoutTrailingSeparatorsGivesTheSameRow) {
    TempFolder root;
    writeItem(root.path(), "7", typicalItem("seven"));
    const FurniRow plain = readFurniItem(root.text(), "7");
    // Pins one real value first, so that three equally empty rows could not pass for the same row.
    EXPECT_EQ(plain[FurniRow::type], "chair_seven");
    EXPECT_EQ(readFurniItem(root.text() + "/", "7").values, plain.values);
    EXPECT_EQ(readFurniItem(root.text() + "//", "7").values, plain.values);
}

TEST(FurniItem, FilesOfAnySizeAndBinaryFilesAreReadWhole) {
    TempFolder root;
    // The sizes 16383, 16384 and 16385 lie just below, at and just above 16 KiB, and 32768 is
    // twice that, where a loop reading in blocks could lose or repeat bytes. The last one is 1
    // MiB.
    for (const std::size_t size : {1ul, 16383ul, 16384ul, 16385ul, 32768ul, 1ul << 20}) {
        ItemFiles files = typicalItem("x");
        files["var.txt"] = std::string(size, 'v');
        // The length 4 has to be given because the text holds zero bytes; without it the string
        // would end after "a".
        files["cust.txt"] = std::string("a\0b\0", 4);
        const std::string name = std::to_string(size);
        writeItem(root.path(), name, files);
        const FurniRow row = readFurniItem(root.text(), name);
        EXPECT_EQ(row[FurniRow::var], files["var.txt"]) << size;
        EXPECT_EQ(row[FurniRow::cust], files["cust.txt"]);
    }
}

// A share may hand a file out in pieces: here every read returns at most three bytes.
std::ptrdiff_t readThreeBytesAtMost(settings::NativeFile file, void* buffer, std::size_t count) {
    // Cuts each request to three bytes, so a file of 10 bytes arrives as 3, 3, 3 and 1.
    return settings::readFromFile(file, buffer, std::min<std::size_t>(count, 3));
}

// The limit is inclusive: one byte more than kLargestItemFile throws ItemReadError for the whole
// item, although its other files are readable, and the message names the file and the limit.
TEST(FurniItem, AFileLargerThanAnyColumnFailsTheItemWithoutBeingRead) {
    TempFolder root;
    writeItem(root.path(), "1", typicalItem("x"));
    // Sparse: its size is all there is to it, and a read would take 16 MiB of zeros.
    std::filesystem::resize_file(root.path() / "1" / "var.txt", kLargestItemFile + 1);
    try {
        readFurniItem(root.text(), "1");
        ADD_FAILURE() << "no error";
    } catch (const ItemReadError& error) {
        EXPECT_NE(std::string(error.what()).find("/1/var.txt is larger than 16777215 bytes"),
                  std::string::npos)
            << error.what();
    }
    // One byte shorter, the same file sits exactly on the limit and must be read in full.
    std::filesystem::resize_file(root.path() / "1" / "var.txt", kLargestItemFile);
    EXPECT_EQ(readFurniItem(root.text(), "1")[FurniRow::var].size(), kLargestItemFile);
}

TEST(ItemFileRead, ShortReadsAreReadOnToTheEndOfTheFile) {
    TempFolder folder;
    const auto file = folder.path() / "name.txt";
    // With three bytes a read, 3 ends on the edge of a read and 4 just past it. Size 0 must still
    // be reported as read, with empty content.
    for (const std::size_t size : {0, 1, 3, 4, 10, 70'000}) {
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 26);
        testing::writeBytes(file, bytes);
        // Earlier text must be replaced, not appended to. The empty file shows this best, as it
        // brings no bytes that could cover the old ones.
        std::string content = "left over";
        EXPECT_EQ(settings::readRegularFile(file.string(), content, readThreeBytesAtMost),
                  settings::FileRead::read)
            << size;
        EXPECT_EQ(content, bytes) << size;
    }
}

// A read that fails half way (a disk error, a share gone) gives no value but the system's reason.
std::ptrdiff_t failWithAnIoError(settings::NativeFile, void*, std::size_t) {
    // Sets errno as a failing system read does; the test below expects it back as
    // std::errc::io_error.
    errno = EIO;
    return -1;
}

// Absent covers a missing file, a missing folder on the way ("missing/name.txt") and a plain file
// used as a folder ("name.txt/below"). Only the unreadable outcome carries a reason; with every
// other outcome the reason must come back cleared, notRegular included.
TEST(ItemFileRead, OnlyANameThatIsNotThereIsAbsentAndOthersSayWhy) {
    TempFolder folder;
    testing::writeBytes(folder.path() / "name.txt", "value");
    fs::create_directory(folder.path() / "folder.txt");
    // A plain blocking open of a FIFO for reading waits until a writer comes. None ever does here,
    // so such an open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder.path() / "fifo.txt").c_str(), 0600), 0);  // no writer: never waits
    struct Case {
        const char* file;
        settings::ReadFunction read;
        settings::FileRead outcome;
        std::error_code reason;
    };
    const Case cases[] = {
        {"name.txt", settings::readFromFile, settings::FileRead::read, {}},
        {"name.txt", failWithAnIoError, settings::FileRead::unreadable,
         std::make_error_code(std::errc::io_error)},
        {"missing.txt", settings::readFromFile, settings::FileRead::absent, {}},
        {"missing/name.txt", settings::readFromFile, settings::FileRead::absent, {}},
        {"name.txt/below", settings::readFromFile, settings::FileRead::absent, {}},
        {"folder.txt", settings::readFromFile, settings::FileRead::notRegular, {}},
        {"fifo.txt", settings::readFromFile, settings::FileRead::notRegular, {}},
    };
    // By the file's whole path, and by its name in its folder, opened once: the same outcomes.
    const settings::FileFolder opened(folder.text());
    ASSERT_TRUE(opened.path().ends_with('/'));
    for (const Case& c : cases) {
        for (const bool inFolder : {false, true}) {
            std::string content;
            std::error_code reason = std::make_error_code(std::errc::interrupted);  // overwritten
            const settings::FileRead outcome =
                inFolder
                    ? settings::readRegularFile(opened, c.file, content, c.read, SIZE_MAX, &reason)
                    : settings::readRegularFile((folder.path() / c.file).string(), content, c.read,
                                                SIZE_MAX, &reason);
            EXPECT_EQ(outcome, c.outcome) << c.file << (inFolder ? " in its folder" : "");
            // Error codes are equal only if both number and category match. The I/O error must
            // therefore come in the generic category, as std::make_error_code gives it, and the
            // cleared reason must equal a default-made code.
            EXPECT_EQ(reason, c.reason) << c.file << ": " << reason.message();
        }
    }
}

// Counts the reads of the test below.
int readsMade = 0;
std::ptrdiff_t countedRead(settings::NativeFile file, void* buffer, std::size_t count) {
    // The counter is global because a plain function with the signature of ReadFunction has no
    // other place to keep state between calls.
    ++readsMade;
    return settings::readFromFile(file, buffer, count);
}

// A file that holds what its size said at the open is read with one read, not one more that
// returns nothing: item files are many and small, and every system call counts.
TEST(ItemFileRead, AFileOfTheSizeItHadAtTheOpenTakesOneRead) {
    TempFolder folder;
    const settings::FileFolder opened(folder.text());
    for (const std::size_t size : {0, 1, 10, 4096}) {
        testing::writeBytes(folder.path() / "var.txt", std::string(size, 'v'));
        std::string content;
        // Starts the count again for each size, as readsMade goes on across calls.
        readsMade = 0;
        EXPECT_EQ(settings::readRegularFile(opened, "var.txt", content, countedRead),
                  settings::FileRead::read);
        EXPECT_EQ(content, std::string(size, 'v'));
        // The same single read holds for the empty file and for 4096 bytes: neither may be
        // followed by a second read that only finds the end.
        EXPECT_EQ(readsMade, 1) << size;
    }
}

// An item folder that cannot be opened as one is read file by file by whole path, with the
// outcomes that gives: a link loop makes every file unreadable, a plain file in its place none.
TEST(ItemFileRead, AnItemFolderThatCannotBeOpenedGivesWhatItsFilesPathsGive) {
    TempFolder root;
    // The link names itself, so resolving any path below it ends in too many links. That is a
    // failure to read, not a missing file.
    fs::create_directory_symlink("loop", root.path() / "loop");
    testing::writeBytes(root.path() / "plain", "not a folder");
    const FurniRow loop = readFurniItem(root.text(), "loop");
    EXPECT_EQ(loop.files[FurniRow::name], FurniRow::FileState::unreadable);
    EXPECT_NE(loop.unreadable.find("/loop/cust.txt cannot be read: Too many levels of symbolic"),
              std::string::npos)
        << loop.unreadable;
    // A path below a plain file cannot exist, which counts as absent, so the item ends up marked
    // like an empty folder and not as unreadable.
    const FurniRow plain = readFurniItem(root.text(), "plain");
    EXPECT_EQ(plain.files[FurniRow::name], FurniRow::FileState::absent);
    EXPECT_TRUE(plain.noItemFile);
}

// 0x80, 0x92 and 0x9F lie in the range where Windows-1252 differs from Latin-1. 0x81, 0x8D, 0x8F,
// 0x90 and 0x9D have no character there and must give the control code of the same number instead
// of an error. From 0xA0 on, byte and code point are equal.
TEST(Windows1252, DecodesEveryByteToOneCharacter) {
    struct Case {
        unsigned char byte;
        std::string utf8;
    };
    // Byte 0 needs the counting constructor: the literal "\0" alone would make an empty string.
    const Case cases[] = {
        {0x00, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\u20AC"},
        {0x81, "\u0081"},
        {0x8D, "\u008D"},
        {0x8F, "\u008F"},
        {0x90, "\u0090"},
        {0x9D, "\u009D"},
        {0x92, "\u2019"},
        {0x9F, "\u0178"},
        {0xA0, "\u00A0"},
        {0xE9, "\u00E9"},
        {0xFF, "\u00FF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settings::decodeWindows1252(std::string(1, static_cast<char>(c.byte))), c.utf8)
            << "byte " << int(c.byte);
    }
    // Within a longer text, E9 grows to two bytes of UTF-8 while the letters and the CR LF pass
    // unchanged.
    EXPECT_EQ(settings::decodeWindows1252("caf\xE9\r\n"), "caf\u00E9\r\n");
}

// Bytes that form valid UTF-8 are kept, and others are decoded one by one. C3 A9 stays one
// character, for instance, while ED A0 80, which has the shape of UTF-8 but encodes a surrogate,
// becomes the three characters U+00ED, U+00A0 and U+20AC.
TEST(Windows1252, NamesInUtf8StayAndOthersAreDecoded) {
    struct NameCase {
        const char* bytes;
        const char* expected;
    };
    const NameCase cases[] = {
        {"plain 42", "plain 42"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\xAA\x91", "caf\u00E9 \u20AC \U0001FA91"},
        {"caf\xE9", "caf\u00E9"},
        {"\x80\x9F", "\u20AC\u0178"},
        {"\xC3", "\u00C3"},                                // cut short
        {"\xC0\xAF", "\u00C0\u00AF"},                      // overlong "/"
        {"\xED\xA0\x80", "\u00ED\u00A0\u20AC"},            // surrogate
        {"\xF4\x90\x80\x80", "\u00F4\u0090\u20AC\u20AC"},  // beyond U+10FFFF
        {"\xFF", "\u00FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings::utf8OrWindows1252(c.bytes), c.expected) << c.bytes;
}

TEST(Windows1252, ReaderDecodesFileContent) {
    TempFolder root;
    ItemFiles files = typicalItem("x");
    // In the row, the bytes F6, 80 and 81 take 2, 3 and 2 bytes of UTF-8, so the value is longer
    // than the file it came from.
    files["name.txt"] = "Sch\xF6ne \x80 Bank\x81";
    writeItem(root.path(), "1", files);
    EXPECT_EQ(readFurniItem(root.text(), "1")[FurniRow::name], "Sch\u00F6ne \u20AC Bank\u0081");
}

// The three that count are a, b and the link c, which leads to b. Left out are a/inner, which lies
// a level deeper, the file loose.txt, and d, whose target does not exist.
TEST(CountSubFolders, CountsOnlyImmediateFoldersAndSymlinkedFolders) {
    TempFolder root;
    writeItem(root.path(), "a", typicalItem("a"));
    writeItem(root.path(), "b", typicalItem("b"));
    std::filesystem::create_directories(root.path() / "a" / "inner");
    testing::writeBytes(root.path() / "loose.txt", "x");
    std::filesystem::create_directory_symlink(root.path() / "b", root.path() / "c");
    std::filesystem::create_symlink("dangling", root.path() / "d");
    EXPECT_EQ(countSubFolders(root.text()), 3);
    EXPECT_EQ(countSubFolders(root.text() + "/"), 3);
    // A root that is missing, or is a plain file, counts as 0 folders and throws nothing.
    EXPECT_EQ(countSubFolders(root.text() + "/missing"), 0);
    EXPECT_EQ(countSubFolders((root.path() / "loose.txt").string()), 0);
}

// For a run that must stop before its first item: any progress reported through setValue() fails
// the test, while asking for the maximum is allowed.
class NoProgress : public ProgressSink {
public:
    double maximum() const override { return 100; }
    void setValue(float) override { ADD_FAILURE() << "no item may be run"; }
};

TEST(RunPreparation, AMissingRootIsReportedWithTheFolderAndTheSystemsReason) {
    TempFolder parent;
    const std::string root = (parent.path() / "buy_furni").string();
    NoProgress progress;
    // Only PreparationError is caught, so an exception of another type also fails the test.
    try {
        // Nothing was created at either path, yet the error has to name the root folder and give
        // the system's reason for it.
        runConversion(root, (parent.path() / "configuration.ini").string(), progress);
        FAIL() << "the run went on without its root folder";
    } catch (const PreparationError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(root), std::string::npos) << message;
        EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    }
}

// The total is passed in, not summed up here, so each case has to keep it consistent: in the third
// one below, 100 added and 20 skipped make 120.
RunSummary countsOf(std::int64_t added, std::int64_t skipped, std::int64_t failed,
                    std::int64_t total, std::string firstError) {
    RunSummary summary;
    summary.added = added;
    summary.skipped = skipped;
    summary.failed = failed;
    summary.total = total;
    summary.firstError = std::move(firstError);
    return summary;
}

// The text is one base sentence with two optional parts. Skipped items add a clause after a comma,
// failed ones add a new line with the first error, and with both the clause comes first. The bare
// form ends without a full stop, which the skipped clause brings with it.
TEST(RunSummary, TextHasTheFormChosenByTheCounts) {
    struct Case {
        RunSummary summary;
        std::string text;
    };
    const std::string table = " folders have been added to the MySQL table 'furniture_template'";
    const Case cases[] = {
        {countsOf(3, 0, 0, 3, ""), "Conversion finished, 3 of the in total 3" + table},
        {countsOf(0, 0, 0, 0, ""), "Conversion finished, 0 of the in total 0" + table},
        {countsOf(100, 20, 0, 120, ""), "Conversion finished, 100 of the in total 120" + table +
                                            ", 20 of them already existed and have been skipped."},
        {countsOf(0, 40000, 0, 40000, ""),
         "Conversion finished, 0 of the in total 40000" + table +
             ", 40000 of them already existed and have been skipped."},
        {countsOf(1, 0, 2, 3, "Data too long"),
         "Conversion finished, 1 of the in total 3" + table +
             "\r\n2 of them could not be added. The first error was: Data too long"},
        {countsOf(1, 1, 1, 3, "gone"),
         "Conversion finished, 1 of the in total 3" + table +
             ", 1 of them already existed and have been skipped.\r\n1 of them could not be "
             "added. The first error was: gone"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.summary.text(), c.text);
}

}  // namespace
}  // namespace varnel::convert
