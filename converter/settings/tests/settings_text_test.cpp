// The settings file reader and the texts built from the settings: no database involved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "settings/mod_ini.hpp"
#include "settings/mod_mysql.hpp"
#include "temp_folder.hpp"

namespace {

using varnel::settings::buildConnectionText;
using varnel::settings::connectionFailureMessage;
using varnel::settings::ConnectionSettings;
using varnel::settings::readINI;

// Each test gets a fresh instance and so a folder of its own. A test passes raw file bytes to
// write() and the returned path to readINI, so a case is just a text, a lookup and the value
// expected back.
class SettingsFile : public ::testing::Test {
protected:
    // The stream is a temporary that dies at the end of its statement, so the bytes are flushed
    // and the file closed before the path is returned. Binary mode keeps line ends as given, and
    // opening truncates: a second call in one test replaces the first file under the same path.
    std::string write(const std::string& bytes) {
        std::ofstream(path_, std::ios::binary) << bytes;
        return path_.string();
    }

    // Must stay declared above path_: members are initialised in declaration order, and the
    // initialiser of path_ calls folder_.path().
    varnel::testing::TempFolder folder_;
    const std::filesystem::path path_ = folder_.path() / "configuration.ini";
};

// file holds the whole text of the settings file, and rule only labels a failure. An expected
// value of "(default)" means that the lookup found nothing, since the test passes that text as the
// default.
struct LookupCase {
    const char* rule;
    const char* file;
    const char* section;
    const char* key;
    const char* expected;
};

TEST_F(SettingsFile, ReadsValuesByTheAdministratorsRules) {
    // A key with nothing behind = yields an empty string and not "(default)", so found but empty
    // stays distinct from missing. Blanks go before quotes: " p w " in double quotes keeps its
    // inner blanks. Only the outer pair goes, so ''pw'' becomes 'pw'.
    const LookupCase cases[] = {
        {"plain", "[SQL]\r\nserver=db.local\r\n", "SQL", "server", "db.local"},
        {"LF line ends", "[SQL]\nport=3306\n", "SQL", "port", "3306"},
        {"last line without line end", "[SQL]\r\nport=3306", "SQL", "port", "3306"},
        {"section name case", "[sql]\r\nserver=a\r\n", "SQL", "server", "a"},
        {"key name case", "[SQL]\r\nSERVER=a\r\n", "SQL", "server", "a"},
        {"blanks around names, = and value", "  [ SQL ]  \r\n \t server \t= \t a b \t\r\n", "SQL",
         "server", "a b"},
        {"double quotes removed", "[SQL]\r\npassword=\" p w \"\r\n", "SQL", "password", " p w "},
        {"single quotes removed", "[SQL]\r\npassword='pw'\r\n", "SQL", "password", "pw"},
        {"one pair only", "[SQL]\r\npassword=''pw''\r\n", "SQL", "password", "'pw'"},
        {"unmatched quotes kept", "[SQL]\r\npassword=\"pw'\r\n", "SQL", "password", "\"pw'"},
        {"lone quote kept", "[SQL]\r\npassword=\"\r\n", "SQL", "password", "\""},
        {"comment line", "[SQL]\r\n;server=old\r\nserver=new\r\n", "SQL", "server", "new"},
        {"indented comment", "[SQL]\r\n  ; server=old\r\n", "SQL", "server", "(default)"},
        {"; inside a value", "[SQL]\r\npassword=a;b\r\n", "SQL", "password", "a;b"},
        {"= inside a value", "[SQL]\r\npassword=a=b\r\n", "SQL", "password", "a=b"},
        {"first key wins", "[SQL]\r\nport=1\r\nport=2\r\n", "SQL", "port", "1"},
        {"first section wins", "[SQL]\r\nport=1\r\n[SQL]\r\nport=2\r\nserver=x\r\n", "SQL", "port",
         "1"},
        {"later repeat of section not searched", "[SQL]\r\nport=1\r\n[SQL]\r\nserver=x\r\n", "SQL",
         "server", "(default)"},
        {"other section", "[Game]\r\nserver=g\r\n[SQL]\r\nserver=s\r\n", "SQL", "server", "s"},
        {"key of another section", "[Game]\r\nserver=g\r\n[SQL]\r\n", "SQL", "server", "(default)"},
        {"key before any section", "server=x\r\n[SQL]\r\n", "SQL", "server", "(default)"},
        {"missing section", "[Game]\r\nserver=g\r\n", "SQL", "server", "(default)"},
        {"missing key", "[SQL]\r\nport=1\r\n", "SQL", "server", "(default)"},
        {"nothing behind =", "[SQL]\r\npassword=\r\n", "SQL", "password", ""},
        {"line without =", "[SQL]\r\nserver\r\n", "SQL", "server", "(default)"},
        {"line without = hides a later line of the key", "[SQL]\r\nserver\r\nserver=x\r\n", "SQL",
         "server", "(default)"},
        {"[ without ] starts no section", "[Game]\r\n[SQL\r\nserver=x\r\n", "SQL", "server",
         "(default)"},
        {"[ without ] ends no section", "[SQL]\r\n[Game\r\nserver=x\r\n", "SQL", "server", "x"},
        {"key is not a prefix", "[SQL]\r\nservers=x\r\n", "SQL", "server", "(default)"},
        {"lone CR is no line end", "[SQL]\rserver=x\r\n", "SQL", "server", "(default)"},
    };
    for (const auto& c : cases) {
        // All cases share one path, so a reader that remembered a file's content by its name would
        // answer with the previous case's value.
        const std::string path = write(c.file);
        EXPECT_EQ(readINI(c.section, c.key, path, "(default)"), c.expected) << c.rule;
        // The same lookup on the untouched file must give the same answer, so the first read may
        // leave nothing behind that changes the next.
        EXPECT_EQ(readINI(c.section, c.key, path, "(default)"), c.expected) << c.rule << " again";
    }
}

// A file saved as "Unicode" or as UTF-8 with its byte-order mark, as Windows' editors offer.
TEST_F(SettingsFile, ReadsTheEncodingsThatAByteOrderMarkNames) {
    // Writes the byte-order mark, then each 16-bit unit in the chosen byte order. U+20AC becomes
    // AC 20 in little-endian and 20 AC in big-endian; a character beyond U+FFFF arrives here as
    // two units, each swapped on its own.
    const auto utf16 = [](std::u16string_view text, bool bigEndian) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t unit : text) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? high : low;
            bytes += bigEndian ? low : high;
        }
        return bytes;
    };
    // U+1F600 takes a surrogate pair in UTF-16, so the reader has to join two units into one
    // four-byte UTF-8 sequence. The port line behind it shows that lines after such text are still
    // found.
    const std::u16string settings =
        u"[SQL]\r\nserver=Gr\u00F6\u00DFe \u20AC \U0001F600\r\nport=3306\r\n";
    const std::string expected = "Gr\u00F6\u00DFe \u20AC \U0001F600";
    const struct {
        const char* encoding;
        std::string bytes;
    } cases[] = {
        {"UTF-16 little-endian", utf16(settings, false)},
        {"UTF-16 big-endian", utf16(settings, true)},
        {"UTF-8", "\xEF\xBB\xBF[SQL]\r\nserver=" + expected + "\r\nport=3306\r\n"},
    };
    for (const auto& c : cases) {
        const std::string path = write(c.bytes);
        EXPECT_EQ(readINI("SQL", "server", path, "(default)"), expected) << c.encoding;
        EXPECT_EQ(readINI("SQL", "port", path, "(default)"), "3306") << c.encoding;
    }
    // Without its mark the same UTF-8 text is Windows-1252, byte for byte.
    const std::string path = write("[SQL]\r\nserver=\xC3\xB6\r\n");
    // Bytes C3 B6 would be one character in UTF-8; read as Windows-1252 they are two, U+00C3 and
    // U+00B6, each returned as UTF-8.
    EXPECT_EQ(readINI("SQL", "server", path, ""), "\u00C3\u00B6");

    std::string longer;
    for (int i = 0; i < 100'000; ++i) longer += "\u00E9";
    const std::string longPath = write("\xEF\xBB\xBF[SQL]\r\nlonger=" + longer + "\r\n");
    // Each character here takes two bytes, so 100,000 of them are cut to 99,999 characters or
    // 199,998 bytes. A limit counted in bytes would return about half of that.
    EXPECT_EQ(readINI("SQL", "longer", longPath, ""), longer.substr(0, 2 * 99'999));
}

TEST_F(SettingsFile, MissingFileOrEmptyPathGivesTheDefault) {
    // path_ is never written in this test, so even the parent of missing.ini does not exist.
    EXPECT_EQ(readINI("SQL", "server", (path_ / "missing.ini").string(), "dflt"), "dflt");
    EXPECT_EQ(readINI("SQL", "server", "", ""), "");
    EXPECT_EQ(readINI("SQL", "server", "", "dflt"), "dflt");
}

// A FIFO would hold the reader until its writer closes, a device such as /dev/zero never ends.
TEST_F(SettingsFile, AnythingButARegularFileIsNoFile) {
    // The name ends in .ini like a real settings file, so only the file's type can tell the reader
    // to refuse it.
    const auto fifo = folder_.path() / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that has put a settings text into the FIFO and keeps its end open.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string settings = "[SQL]\r\nserver=from the fifo\r\n";
    // The text now waits in the FIFO: a reader that opened and read it would return "from the
    // fifo" instead of the default.
    ASSERT_EQ(::write(writer, settings.data(), settings.size()),
              static_cast<ssize_t>(settings.size()));
    const auto folder = folder_.path() / "folder.ini";
    std::filesystem::create_directory(folder);

    // /dev/null covers the device that ends at once, and the folder a path that exists but holds
    // no text.
    for (const std::string& path :
         {fifo.string(), std::string("/dev/zero"), std::string("/dev/null"), folder.string()})
        EXPECT_EQ(readINI("SQL", "server", path, "dflt"), "dflt") << path;
    ::close(writer);
    // With the writer closed, a plain blocking open for reading would wait here for a new one, so
    // the reader must turn the FIFO away without such an open.
    EXPECT_EQ(readINI("SQL", "server", fifo.string(), "dflt"), "dflt") << "FIFO without a writer";
}

TEST_F(SettingsFile, CutsValuesAt99999Characters) {
    // Multi-byte characters in UTF-8 must count as one character each, as in the file.
    const std::string exact(99'999, 'x');
    // 100,000 bytes of E9, one character each in Windows-1252, so one more than the limit; the
    // value of 99,999 above must come back whole.
    const std::string longer = std::string(99'999, '\xE9') + "\xE9";
    const std::string path = write("[SQL]\r\nexact=" + exact + "\r\nlonger=" + longer + "\r\n");
    EXPECT_EQ(readINI("SQL", "exact", path, ""), exact);
    std::string cut;
    // The expected text has 99,999 characters but 199,998 bytes, as each E9 in the file becomes
    // two bytes in UTF-8.
    for (int i = 0; i < 99'999; ++i) cut += "\u00E9";
    EXPECT_EQ(readINI("SQL", "longer", path, ""), cut);
}

// Every code of Windows-1252, decoded by the reader, against the C library's own table; the
// five codes that table leaves undefined become the C1 controls of the same number.
TEST_F(SettingsFile, DecodesEveryWindows1252Code) {
    iconv_t converter = iconv_open("UTF-8", "CP1252");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    // Codes below 0x20 stay out: CR and LF among them would break up the line that carries the
    // value.
    for (int code = 0x20; code <= 0xFF; ++code) {
        char byte = static_cast<char>(code);
        std::string expected(4, '\0');
        char* in = &byte;
        // iconv moves both pointers and lowers both counts, so they are set anew for each code.
        char* out = expected.data();
        std::size_t inLeft = 1, outLeft = expected.size();
        if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
            // A failed conversion is accepted for these five codes only; for any other it stops
            // the test.
            ASSERT_TRUE(code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 ||
                        code == 0x9D)
                << code;
            // U+0080 to U+00BF are C2 followed by the code itself in UTF-8, so 0x81 is expected as
            // C2 81.
            expected = {static_cast<char>(0xC2), byte};
        } else {
            // outLeft counts the unused bytes. The code 0x80 gives the three bytes of U+20AC,
            // leaves 1 and shortens the text from 4 to 3.
            expected.resize(expected.size() - outLeft);
        }
        // The angle brackets keep the character away from the ends of the value, where a blank
        // would be trimmed: 0x20 must come back as "< >".
        const std::string path = write("[SQL]\r\nkey=<" + std::string(1, byte) + ">\r\n");
        EXPECT_EQ(readINI("SQL", "key", path, ""), "<" + expected + ">") << "code " << code;
    }
    iconv_close(converter);
}

TEST_F(SettingsFile, MatchesNamesWrittenInWindows1252) {
    // The literal is split after \xE9 because the c of "cial" is a hexadecimal digit and would be
    // taken into the escape.
    const std::string path = write(
        "[Sp\xE9"
        "cial]\r\nCl\xE9=\x80 5\r\n");
    // The names are asked for in UTF-8 while the file holds single bytes, so they match only after
    // decoding. Only ASCII letters differ in case here; the accented letter is the same on both
    // sides.
    EXPECT_EQ(readINI("sp\u00E9CIAL", "cL\u00E9", path, ""), "\u20AC 5");
}

TEST(SettingsConnectionText, OrdinaryValuesGoInVerbatim) {
    // The password shows that = and a blank inside a value do not call for braces.
    const ConnectionSettings settings{"db.example", "3307", "varnel_v4", "admin", "s3cr=t pw"};
    EXPECT_EQ(buildConnectionText(settings),
              "Driver={MySQL ODBC 3.51 Driver};Server=db.example;Port=3307;Database=varnel_v4;"
              "User=admin;Password=s3cr=t pw;Option=3;"
              "CONN_TIMEOUT=15;READ_TIMEOUT=30;WRITE_TIMEOUT=30;");
    // Empty settings still write every key, with nothing between = and the semicolon.
    EXPECT_EQ(buildConnectionText({}),
              "Driver={MySQL ODBC 3.51 Driver};Server=;Port=;Database=;User=;Password=;Option=3;"
              "CONN_TIMEOUT=15;READ_TIMEOUT=30;WRITE_TIMEOUT=30;");
}

TEST(SettingsConnectionText, ValuesWithSeparatorsGoInBraces) {
    // A semicolon or either brace puts a value in braces, and inside them only the closing brace
    // is doubled: d} becomes {d}}}, while u{ becomes {u{}. Thus the Driver= in the first value
    // stays part of the server name and starts no setting of its own.
    const ConnectionSettings settings{"h;Driver=evil", "{1}", "d}", "u{", "p;w}}d"};
    EXPECT_EQ(buildConnectionText(settings),
              "Driver={MySQL ODBC 3.51 Driver};Server={h;Driver=evil};Port={{1}}};Database={d}}};"
              "User={u{};Password={p;w}}}}d};Option=3;"
              "CONN_TIMEOUT=15;READ_TIMEOUT=30;WRITE_TIMEOUT=30;");
}

TEST(SettingsConnectionText, PasswordIsMaskedOnlyAsThePasswordValue) {
    struct MaskCase {
        const char* where;
        const char* message;
        const char* password;
        const char* expected;
    };
    // A password is masked only directly behind Password=, in any letter case, in plain or braced
    // form: p;w}d is also found as {p;w}}d}. The one-letter password leaves the e in "text" and
    // "User" alone. The mask has eight stars whatever the length, and an empty password changes
    // nothing.
    const MaskCase cases[] = {
        {"plain value", "bad text: User=u;Password=e;Option=3;", "e",
         "bad text: User=u;Password=********;Option=3;"},
        {"value at the end, other letter case", "PASSWORD=sesame", "sesame", "PASSWORD=********"},
        {"braced value", "Password={p;w}}d};Option=3", "p;w}d", "Password=********;Option=3"},
        {"plain form of a braced value", "Password=p;w}d", "p;w}d", "Password=********"},
        {"a common word elsewhere",
         "Access denied for user 'for'@'localhost' (using password: YES)", "for",
         "Access denied for user 'for'@'localhost' (using password: YES)"},
        {"another value after Password=", "Password=other;", "e", "Password=other;"},
        {"empty password", "Password=;Option=3;", "", "Password=;Option=3;"},
        {"twice", "Password=e;password=e", "e", "Password=********;password=********"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(varnel::settings::maskPassword(c.message, c.password), c.expected) << c.where;
}

TEST(SettingsConnectionText, FailureMessageCarriesTheDescription) {
    // The description goes in verbatim right behind the colon. The whole text is compared,
    // spelling and CR LF included, so rewording the message means changing these literals with it.
    EXPECT_EQ(connectionFailureMessage("[ma-3.1][10.11]Unknown database 'x'"),
              "Sorry, but the connection to the MySQL database failed!\r\n"
              "The error returned was:[ma-3.1][10.11]Unknown database 'x'\r\n\r\n"
              "Use the wizard in VarnelProject V4 to setup your connection tot the MySQL "
              "database.");
    // An empty description keeps the layout: the line simply ends at the colon.
    EXPECT_EQ(connectionFailureMessage(""),
              "Sorry, but the connection to the MySQL database failed!\r\n"
              "The error returned was:\r\n\r\n"
              "Use the wizard in VarnelProject V4 to setup your connection tot the MySQL "
              "database.");
    EXPECT_EQ(varnel::settings::kConnectionFailureTitle, "VarnelProject V4 ~ SQL");
}

TEST(SettingsConnectionText, UnregisteredDriverTextFollowsTheDriversMessageInTheBox) {
    using varnel::settings::DatabaseError;
    using varnel::settings::unregisteredDriverText;
    // An empty driver list reads "none"; otherwise the names are quoted and joined by commas, as
    // in the next case. The second argument completes "registered", and the third closes the text.
    EXPECT_EQ(unregisteredDriverText({}, "in odbcinst.ini", "Install one."),
              "The ODBC driver \"MySQL ODBC 3.51 Driver\" is not registered. MySQL and MariaDB "
              "ODBC drivers registered in odbcinst.ini: none. Install one.");
    const std::string twoDrivers =
        unregisteredDriverText({"MariaDB ODBC 3.1 Driver", "MySQL ODBC 8.0 ANSI Driver"},
                               "for 32-bit programs", "Register one.");
    EXPECT_EQ(twoDrivers,
              "The ODBC driver \"MySQL ODBC 3.51 Driver\" is not registered. MySQL and MariaDB "
              "ODBC drivers registered for 32-bit programs: \"MariaDB ODBC 3.1 Driver\", "
              "\"MySQL ODBC 8.0 ANSI Driver\". Register one.");
    // The error's fourth argument gets a line of its own below the driver's message. The state
    // IM002 and the number 0 do not show in the box.
    EXPECT_EQ(connectionFailureMessage(DatabaseError("IM002", 0, "[DM]Not found", twoDrivers)),
              "Sorry, but the connection to the MySQL database failed!\r\n"
              "The error returned was:[DM]Not found\r\n" +
                  twoDrivers +
                  "\r\n\r\n"
                  "Use the wizard in VarnelProject V4 to setup your connection tot the MySQL "
                  "database.");
    // Without that extra text no empty line is left over: the result equals that for the bare
    // description.
    EXPECT_EQ(connectionFailureMessage(DatabaseError("28000", 1045, "Access denied")),
              connectionFailureMessage("Access denied"));
}

}  // namespace
