// The export on Windows: the file system, not the program, decides which names lead to the same
// item folder; missing folders above the export folder are made; an export folder holding other
// files is refused. Paths outside ASCII throughout.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "export/export_folder.hpp"
#include "export/export_run.hpp"
#include "run/conversion_run.hpp"
#include "settings/wide_text.hpp"
#include "temp_tree.hpp"

namespace {

namespace fs = std::filesystem;
using varnel::convert::ExportFolder;
using varnel::convert::ExportFolderError;
using varnel::convert::ExportOptions;
using varnel::convert::ExportRow;
using varnel::convert::ExportSummary;
using varnel::convert::FurniRow;
using varnel::convert::NameRules;
using varnel::settings::narrow;

class NoProgress : public varnel::convert::ProgressSink {
public:
    double maximum() const override { return 100.0; }
    void setValue(float) override {}
};

// Binary mode keeps line ends untranslated, so the bytes are compared as they stand. A file that
// cannot be opened gives "", which matches none of the texts expected here.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The values follow the order of FurniRow::Field: name is the sixth and buyid the tenth. The other
// columns get fixed fillers, so rows differ only in id, buyid and name.
ExportRow rowOf(std::string id, std::string buyid, std::string name) {
    ExportRow row;
    row.id = std::move(id);
    row.row.values = {"c", "h", "i", "1", "l", std::move(name), "s", "t", "v", std::move(buyid),
                      "1"};
    return row;
}

class WindowsExport : public ::testing::Test {
protected:
    // Must stay declared before dir_, whose initializer calls folder_.path(): members are
    // initialized in the order of declaration.
    varnel::testing::WindowsTempFolder folder_;
    // Below a name outside ASCII, as a user's folder often is.
    const fs::path dir_ = folder_.path() / L"Gr\u00F6\u00DFe" / L"export";
};

TEST_F(WindowsExport, TwoBuyidsThatTheFileSystemTakesForOneFolderGiveOneItem) {
    // The folder has to exist before GetShortPathNameW is asked, as a short name belongs to an
    // entry on the disk. The row of id 3 then finds its folder already there.
    fs::create_directories(dir_ / L"long folder name");
    wchar_t shortPath[MAX_PATH] = {};
    ASSERT_NE(GetShortPathNameW((dir_ / L"long folder name").c_str(), shortPath, MAX_PATH), 0u);
    const std::string shortName = narrow(fs::path(shortPath).filename().wstring());
    // Where a volume makes no 8.3 names, the call gives back the long one. Row 4 would then repeat
    // row 3's buyid letter for letter and prove nothing about short names, so the test stops.
    ASSERT_NE(shortName, "long folder name");

    // Case beyond ASCII (A and a with diaeresis), the 8.3 short name, and a twin in ASCII case.
    const std::vector<ExportRow> rows = {
        rowOf("1",
              "\xC3\x84"
              "1",
              "first"),
        rowOf("2",
              "\xC3\xA4"
              "1",
              "second"),
        rowOf("3", "long folder name", "third"),
        rowOf("4", shortName, "fourth"),
        rowOf("5", "Chair", "fifth"),
        rowOf("6", "CHAIR", "sixth"),
        rowOf("7", "\xC3\xA9t\xC3\xA9", "seventh"),
    };
    ExportFolder folder(narrow(dir_.wstring()));
    NoProgress progress;
    ExportOptions options;
    options.replaceExisting = true;  // a twin is caught by its folder, not by its files
    options.nameRules = NameRules::windows;
    const ExportSummary summary = varnel::convert::exportRows(rows, folder, progress, options);

    // Ids 1, 3, 5 and 7 are written; 2, 4 and 6 each fail against the row just before them, and
    // the failures stand in row order.
    EXPECT_EQ(summary.written, 4);
    ASSERT_EQ(summary.failures.size(), 3u);
    // The literal is split because a hex escape takes in all hex digits that follow it: unsplit,
    // the digit 1 would become part of the escape.
    EXPECT_EQ(summary.failures[0].buyid,
              "\xC3\xA4"
              "1");
    EXPECT_EQ(summary.failures[0].error,
              "the row of id 2 names the same folder as the row of id 1 (buyid \"\xC3\x84"
              "1\"), which was written");
    EXPECT_EQ(summary.failures[1].buyid, shortName);
    EXPECT_EQ(summary.failures[1].error,
              "the row of id 4 names the same folder as the row of id 3 (buyid \"long folder "
              "name\"), which was written");
    EXPECT_EQ(summary.failures[2].error,
              "the row of id 6 names the same folder as the row of id 5 (buyid \"Chair\"), "
              "which was written");
    // Each folder holds the row that took it, never a later one's values.
    EXPECT_EQ(contentOf(dir_ /
                        L"\u00C4"
                        L"1" /
                        L"name.txt"),
              "first");
    // With replaceExisting on, a twin that got through would have overwritten name.txt with
    // "fourth", and this check would show it.
    EXPECT_EQ(contentOf(dir_ / L"long folder name" / L"name.txt"), "third");
    EXPECT_EQ(contentOf(dir_ / L"Chair" / L"name.txt"), "fifth");
    EXPECT_EQ(contentOf(dir_ / L"\u00E9t\u00E9" / L"name.txt"), "seventh");
}

TEST_F(WindowsExport, MakesTheMissingFoldersAboveTheExportFolder) {
    const fs::path deep = dir_ / L"\u00FCber" / L"\u6A21\u578B";
    // Nothing in this test creates dir_ itself, so the constructor has its two levels to make as
    // well as the two that deep adds.
    ExportFolder folder(narrow(deep.wstring()));
    NoProgress progress;
    const std::vector<ExportRow> rows = {rowOf("1", "caf\xC3\xA9", "Caf\xC3\xA9")};
    const ExportSummary summary = varnel::convert::exportRows(rows, folder, progress);
    EXPECT_EQ(summary.written, 1) << summary.firstError();
    // The file holds Windows-1252: the two UTF-8 bytes C3 A9 of the name become the one byte E9.
    // The folder name keeps the character as Unicode.
    EXPECT_EQ(contentOf(deep / L"caf\u00E9" / L"name.txt"), "Caf\xE9");
}

TEST_F(WindowsExport, AnExportFolderHoldingOtherFilesIsRefused) {
    struct Case {
        const wchar_t* file;  // below the export folder
        std::string refusal;  // "" when taken
    };
    const std::string tail =
        "; an export writes only into a folder that is empty or holds only item folders";
    const Case cases[] = {
        {L"1\\NAME.TXT", ""},  // Windows names ignore case
        {L"2\\.name.txt.77.part", ""},
        {L"notes.txt", "holds \"notes.txt\", which is not an item folder" + tail},
        {L"\u00E4\\desktop.ini",
         "holds \"\xC3\xA4/desktop.ini\", which is not an item file" + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.file));
        // Without this, notes.txt would still be there when the desktop.ini case runs. Where dir_
        // does not exist yet, remove_all removes nothing and does not throw.
        fs::remove_all(dir_);
        const fs::path file = dir_ / c.file;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << "x";
        std::string refusal;
        try {
            // Opening alone decides; no item is written. When nothing is thrown, refusal stays ""
            // and the object is gone at the closing brace, before the next round deletes the
            // folder.
            ExportFolder folder(narrow(dir_.wstring()));
        } catch (const ExportFolderError& error) {
            refusal = error.what();
        }
        EXPECT_EQ(refusal, c.refusal.empty() ? ""
                                             : "the export folder \"" + narrow(dir_.wstring()) +
                                                   "\" " + c.refusal);
    }
}

}  // namespace
