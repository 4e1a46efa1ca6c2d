// The settings reader's Windows parts: UTF-8 and UTF-16 text, whole-file reads through the
// platform's file calls (devices, folders, limits, short reads, names outside ASCII), and readINI
// (the platform's settings reader) on files with Windows-1252 text and against the converter's
// own reader.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "settings/mod_ini.hpp"
#include "settings/regular_file.hpp"
#include "settings/text_paths.hpp"
#include "settings/wide_text.hpp"
#include "temp_tree.hpp"

namespace {

using varnel::settings::FileRead;
using varnel::settings::narrow;
using varnel::settings::readINI;
using varnel::settings::readRegularFile;
using varnel::settings::textOfPath;
using varnel::settings::widen;

// Binary mode keeps "\r\n", "\n" and zero bytes exactly as given. The stream is a temporary that
// closes at the end of the statement, so the bytes are on disk before a test reads them, and
// writing the same path again replaces the old content.
void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string hexOf(const std::wstring& wide) {
    std::string hex;
    for (const wchar_t unit : wide) hex += std::to_string(static_cast<unsigned>(unit)) + " ";
    return hex;
}

// Each pair is checked in both directions. The four-byte case shows the arithmetic: U+1F600 less
// 0x10000 is 0xF600, whose upper ten bits (0x3D) give 0xD83D and whose lower ten (0x200) give
// 0xDE00.
TEST(WideText, EveryKindOfCharacterGoesThereAndBack) {
    struct RoundTrip {
        const char* kind;
        std::string utf8;
        std::wstring utf16;
    };
    const RoundTrip cases[] = {
        {"empty", "", L""},
        {"ASCII", "configuration.ini", L"configuration.ini"},
        {"two bytes", "caf\xC3\xA9", L"caf\u00E9"},
        {"three bytes", "\xE2\x82\xAC 5", L"\u20AC 5"},
        {"four bytes, a surrogate pair", "\xF0\x9F\x98\x80",
         std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
        {"lone high surrogate", "a\xED\xA0\x80z", std::wstring{L'a', wchar_t(0xD800), L'z'}},
        {"lone low surrogate", "\xED\xB0\x80", std::wstring{wchar_t(0xDC00)}},
        {"highest character", "\xF4\x8F\xBF\xBF", std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}},
    };
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(widen(c.utf8), c.utf16) << c.kind << ": " << hexOf(widen(c.utf8));
        EXPECT_EQ(narrow(c.utf16), c.utf8) << c.kind;
    }
}

// The number of replacement characters matters: widen moves on by one byte after each failure. For
// E2 82 the lead lacks its third byte and gives one U+FFFD, then 82 is tried alone and gives the
// second.
TEST(WideText, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    const std::pair<std::string, std::wstring> cases[] = {
        {"\xFF", L"\uFFFD"},
        {"a\xE9z", L"a\uFFFDz"},                            // a Windows-1252 byte
        {"\xC0\x80", L"\uFFFD\uFFFD"},                      // an overlong form
        {"\xE2\x82", L"\uFFFD\uFFFD"},                      // cut short
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\x80", L"\uFFFD"},                                // a continuation byte alone
    };
    for (const auto& [bytes, wide] : cases) EXPECT_EQ(widen(bytes), wide) << hexOf(widen(bytes));
}

class WindowsFiles : public ::testing::Test {
protected:
    // The functions under test take paths as UTF-8 text, so every path passes through textOfPath
    // first, which the tests thereby exercise too.
    std::string text(const std::filesystem::path& path) const { return textOfPath(path); }
    // GoogleTest builds a new fixture object for each test, so each test starts with an empty
    // folder of its own, and the folder goes when the fixture is destroyed.
    varnel::testing::WindowsTempFolder folder_;
    std::string content_;
};

TEST_F(WindowsFiles, WhatIsNoRegularFileIsRefusedAndOnlyAMissingOneIsAbsent) {
    const auto subFolder = folder_.path() / "folder.ini";
    std::filesystem::create_directory(subFolder);
    EXPECT_EQ(readRegularFile(text(folder_.path() / "missing.ini"), content_), FileRead::absent);
    // Here the parent folder is missing as well, which Windows reports with a different error code
    // than a missing file; both must count as absent.
    EXPECT_EQ(readRegularFile(text(folder_.path() / "gone" / "x.ini"), content_), FileRead::absent);
    // Devices would never end (CON waits for a console's input); each must be refused at once.
    const std::string paths[] = {text(subFolder), "NUL", text(folder_.path() / "NUL"),
                                 "\\\\.\\NUL"};
    for (const std::string& path : paths)
        EXPECT_EQ(readRegularFile(path, content_), FileRead::notRegular) << path;
    // Without a console CON does not even open.
    EXPECT_NE(readRegularFile("CON", content_), FileRead::read);
}

TEST_F(WindowsFiles, AFileThatAnotherProgramHoldsIsUnreadableWithTheSystemsReason) {
    const auto file = folder_.path() / "held.txt";
    writeBytes(file, "value");
    // Share mode 0 denies every other open of the file while this handle lives, even one from the
    // same process, so readRegularFile meets a real sharing violation.
    const HANDLE held = CreateFileW(file.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::error_code reason;
    // The reader and the limit have to be passed here because the reason comes after them;
    // SIZE_MAX leaves the size out of play.
    EXPECT_EQ(
        readRegularFile(text(file), content_, varnel::settings::readFromFile, SIZE_MAX, &reason),
        FileRead::unreadable);
    EXPECT_EQ(reason.value(), ERROR_SHARING_VIOLATION) << reason.message();
    // The checks above are EXPECTs, so a failed one still reaches this call. While the handle is
    // open the file cannot be deleted, and the fixture could not remove its folder.
    CloseHandle(held);
}

// The limit is inclusive: 4096 bytes are read whole with a limit of 4096, and 4097 bytes are
// tooLarge.
TEST_F(WindowsFiles, ReadsUpToTheLimitAndNoFurther) {
    constexpr std::size_t kLimit = 4096;
    const auto exact = folder_.path() / "exact.txt";
    const auto over = folder_.path() / "over.txt";
    writeBytes(exact, std::string(kLimit, 'x'));
    writeBytes(over, std::string(kLimit + 1, 'x'));
    std::string content;
    EXPECT_EQ(readRegularFile(text(exact), content, varnel::settings::readFromFile, kLimit),
              FileRead::read);
    EXPECT_EQ(content, std::string(kLimit, 'x'));
    EXPECT_EQ(readRegularFile(text(over), content, varnel::settings::readFromFile, kLimit),
              FileRead::tooLarge);
}

// Reads three bytes at most at a time, as a share may deliver them.
std::ptrdiff_t readThreeBytes(varnel::settings::NativeFile file, void* buffer, std::size_t count) {
    // The real reader does the work, so its results for the end of the file and for errors pass
    // through unchanged. A count below three is kept, so that no more is read than the caller has
    // room for.
    return varnel::settings::readFromFile(file, buffer, count < 3 ? count : 3);
}

TEST_F(WindowsFiles, ShortReadsMakeUpTheWholeFile) {
    const auto file = folder_.path() / "cust.txt";
    std::string bytes;
    // The values run from 0 to 250 and repeat every 251 bytes, which is no multiple of three, so
    // pieces put together in the wrong order show up. Zero bytes and line ends are among them, and
    // 1000 bytes leave a last piece of a single byte.
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i % 251);
    writeBytes(file, bytes);
    std::string content;
    EXPECT_EQ(readRegularFile(text(file), content, readThreeBytes), FileRead::read);
    EXPECT_EQ(content, bytes);
}

TEST_F(WindowsFiles, NamesOutsideAsciiAreReadThroughTheirText) {
    const std::vector<std::wstring> names = {L"caf\u00E9", L"\u043A\u043E\u043D\u0444\u0438\u0433",
                                             L"\u6A21\u578B",
                                             std::wstring{L'm', wchar_t(0xD83D), wchar_t(0xDE00)}};
    // The name serves for both the folder and the file, so the conversion is tried in the middle
    // of a path and at its end. The last name needs a surrogate pair.
    for (const std::wstring& name : names) {
        const auto subFolder = folder_.path() / name;
        ASSERT_TRUE(std::filesystem::create_directory(subFolder)) << narrow(name);
        const auto file = subFolder / (name + L".ini");
        writeBytes(file, "[SQL]\r\nserver=found\r\n");
        std::string content;
        EXPECT_EQ(readRegularFile(text(file), content), FileRead::read) << narrow(name);
        // The same text must open the file through readINI too, since it reads by another route
        // than readRegularFile.
        EXPECT_EQ(readINI("SQL", "server", text(file), "(default)"), "found") << narrow(name);
    }
}

// A Windows file name may hold a lone surrogate (Wine's file systems cannot, so no such file is
// made here): its text names the same path again.
TEST(WindowsPathText, ANameWithALoneSurrogateComesBackThroughItsText) {
    const std::filesystem::path path =
        std::wstring{L'C', L':', L'\\', L'x', wchar_t(0xD800), L'.', L'i', L'n', L'i'};
    const std::string pathText = textOfPath(path);
    // The lone unit D800 is written as ED A0 80, a form that strict UTF-8 forbids but widen
    // accepts; with U+FFFD in its place the text would name another file.
    EXPECT_EQ(pathText, "C:\\x\xED\xA0\x80.ini");
    EXPECT_EQ(varnel::settings::pathOfText(pathText), path);
}

// Blanks around a value go, but those inside its quotes stay, so " p w " keeps its outer blanks.
// The result is UTF-8 whatever the file holds: bytes 80 E9 9F come back as U+20AC, U+00E9 and
// U+0178.
TEST_F(WindowsFiles, ReadsSettingsByTheAdministratorsRules) {
    const struct {
        const char* rule;
        const char* file;
        const char* key;
        const char* expected;
    } cases[] = {
        {"plain", "[SQL]\r\nserver=db.local\r\n", "server", "db.local"},
        {"LF line ends", "[SQL]\nport=3306\n", "port", "3306"},
        {"names' case and blanks", "  [ sql ]  \r\n \t SERVER \t= \t a b \t\r\n", "server", "a b"},
        {"quotes removed", "[SQL]\r\npassword=\" p w \"\r\n", "password", " p w "},
        {"missing key", "[SQL]\r\nport=1\r\n", "server", "(default)"},
        {"Windows-1252 value", "[SQL]\r\npassword=\x80\xE9\x9F\r\n", "password",
         "\u20AC\u00E9\u0178"},
    };
    const auto path = folder_.path() / "configuration.ini";
    for (const auto& c : cases) {
        // One path is rewritten for every case, so readINI has to see the new content on each call
        // and not a value from the case before.
        writeBytes(path, c.file);
        EXPECT_EQ(readINI("SQL", c.key, text(path), "(default)"), c.expected) << c.rule;
    }
}

// The converter's own reader (lookUpINI, what runs on Linux) against the platform's, which readINI
// uses here: the five values of section SQL must agree on every kind of file an administrator
// may keep.
TEST_F(WindowsFiles, TheOwnReaderFindsWhatThePlatformsReaderFinds) {
    // Writes the mark FF FE and then each unit with its low byte first, so U+20AC becomes AC 20.
    // ASCII characters get a zero high byte, which is why the files are held as std::string and
    // not as C strings.
    const auto utf16 = [](const std::wstring& text) {
        std::string bytes = "\xFF\xFE";
        for (const wchar_t unit : text) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>((unit >> 8) & 0xFF);
        }
        return bytes;
    };
    // The literal is split after \xE9 because a hex escape takes every hex digit that follows, and
    // the "c" of "cret" is one. The splits in the cases below have the same reason.
    const std::string plain =
        "[SQL]\r\nserver=db.local\r\nport=3306\r\ndatabase=game\r\nusername=admin\r\n"
        "password=s\xE9"
        "cret\r\n";
    const std::pair<const char*, std::string> files[] = {
        {"plain", plain},
        {"LF line ends", "[SQL]\nserver=a\nport=1\ndatabase=d\nusername=u\npassword=p\n"},
        {"no line end at the end", "[SQL]\r\nserver=a\r\npassword=p"},
        {"case and blanks", "  [ sql ]  \r\n \t SERVER \t= \t a b \t\r\nPort =  7 \r\n"},
        {"quotes", "[SQL]\r\npassword=\" p w \"\r\nusername='u'\r\nserver=\"x'\r\n"},
        {"comments", "; top\r\n[SQL] ; the database\r\n;server=old\r\nserver=new\r\n"},
        {"repeated section", "[SQL]\r\nport=1\r\n[Game]\r\nx=1\r\n[SQL]\r\nport=2\r\nserver=s\r\n"},
        {"repeated key", "[SQL]\r\nport=1\r\nport=2\r\n"},
        {"empty values", "[SQL]\r\nserver=\r\nport= \r\n"},
        {"key line without =", "[SQL]\r\nserver\r\nserver=x\r\nport=1\r\n"},
        {"[ without ]",
         "[Game]\r\n[SQL\r\nserver=x\r\n[SQL]\r\nport=1\r\n[Other\r\nusername=u\r\n"},
        {"keys before any section", "server=x\r\n[SQL]\r\nport=1\r\n"},
        {"UTF-16 with its mark", utf16(L"[SQL]\r\nserver=Gr\u00F6\u00DFe\r\nport=3306\r\n"
                                       L"database=g\r\nusername=u\r\npassword=p\u20AC\r\n")},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBF[SQL]\r\nserver=Gr\xC3\xB6\xC3\x9F"
         "e\r\nport=1\r\n"},
        {"UTF-8 without its mark", "[SQL]\r\nserver=Gr\xC3\xB6\r\n"},
        {"Windows-1252 names",
         "[Sp\xE9"
         "cial]\r\nx=1\r\n[SQL]\r\nserver=\x80\r\n"},
    };
    const auto path = folder_.path() / "configuration.ini";
    for (const auto& [kind, bytes] : files) {
        writeBytes(path, bytes);
        for (const char* key : {"server", "port", "database", "username", "password"}) {
            // The converter's reader gets the bytes directly, while readINI reads them back from
            // the disk. A key without a value here turns into the same default that readINI is
            // given, so "not found" must agree on both sides, and a key found with an empty value
            // still differs from it.
            const auto own = varnel::settings::lookUpINI(bytes, "SQL", key).value;
            EXPECT_EQ(own.value_or("(default)"), readINI("SQL", key, text(path), "(default)"))
                << kind << ", key " << key;
        }
    }
}

// A bare file name is the file in the current folder, as everywhere else in the converter (the
// platform's reader alone would look in the Windows folder).
TEST_F(WindowsFiles, ABareNameIsTheFileInTheCurrentFolder) {
    writeBytes(folder_.path() / "configuration.ini", "[SQL]\r\nserver=here\r\n");
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is changed for this one call only.
    std::filesystem::current_path(folder_.path());
    const std::string found = readINI("SQL", "server", "configuration.ini", "(default)");
    // Restored before the check and before the fixture goes, because Windows does not remove a
    // folder that is a process's current one.
    std::filesystem::current_path(before);
    EXPECT_EQ(found, "here");
}

// Every code of Windows-1252 against the platform's own conversion of that code page.
TEST_F(WindowsFiles, DecodesEveryWindows1252CodeAsThePlatformDoes) {
    const auto path = folder_.path() / "configuration.ini";
    // Starts at the blank: the codes below are control characters, among them CR and LF, which
    // would end the line inside the value.
    for (int code = 0x20; code <= 0xFF; ++code) {
        const char byte = static_cast<char>(code);
        wchar_t character = 0;
        ASSERT_EQ(MultiByteToWideChar(1252, 0, &byte, 1, &character, 1), 1) << code;
        // The angle brackets keep the byte away from the value's ends, where a blank would be
        // trimmed and a quote might be removed. They also leave a byte from 0x80 up between two
        // ASCII characters, which is never valid UTF-8, so the file cannot pass for UTF-8.
        writeBytes(path, "[SQL]\r\nkey=<" + std::string(1, byte) + ">\r\n");
        EXPECT_EQ(readINI("SQL", "key", text(path), ""),
                  "<" + narrow(std::wstring(1, character)) + ">")
            << "code " << code;
    }
}

}  // namespace
