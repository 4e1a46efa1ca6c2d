// Whole conversions through the windows against the sandbox MariaDB server.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "items/furni_item.hpp"
#include "message_box_catcher.hpp"
#include "qt/convertor_controller.hpp"
#include "qt/frm_convertor.hpp"
#include "qt/frm_process.hpp"
#include "sandbox.hpp"

namespace varnel::app {
namespace {

namespace fs = std::filesystem;
using gui_testing::MessageBoxCatcher;
using gui_testing::ShownBox;
using Rows = std::vector<std::vector<std::string>>;

// Each test gets its own temporary server folder with the item tree below it. A test writes its
// items, makes a scratch database, has runProgram carry out one whole conversion, and then checks
// both the Outcome and the rows left in the table.
class ConvertorProgram : public ::testing::Test {
protected:
    /// An item folder; files hold Windows-1252 bytes, as the game server writes them.
    void writeItem(const std::string& buyid, const std::string& name, bool withStack,
                   const std::string& cust = "0,0,0") {
        const fs::path folder = root_ / buyid;
        // Also makes buy_furni itself for the first item, so the fixture needs no set-up step.
        fs::create_directories(folder);
        std::map<std::string, std::string> files = {
            {"cust.txt", cust},     {"height.txt", "1"},   {"inroom.txt", "1"},
            {"is.txt", "s"},        {"loc.txt", "1,1"},    {"name.txt", name},
            {"sitheight.txt", "0"}, {"type.txt", "chair"}, {"var.txt", "0"}};
        // Without the file the row is expected to hold "0" in stack, as for item 1002 below.
        if (withStack) files["stack.txt"] = "1";
        // Binary mode and no line end: the file holds exactly the bytes given, so a name's byte E9
        // reaches the converter unchanged.
        for (const auto& [file, value] : files)
            std::ofstream(folder / file, std::ios::binary) << value;
    }

    // The two flags hold what QWidget::close returned, so true means that the window accepted the
    // close. summary is whichever box ended the run, the connection box included.
    struct Outcome {
        int exitStatus;
        std::optional<ShownBox> summary;
        QList<int> barValues;
        bool closedDuringRun;
        bool closedBehindBox;
    };

    /// Starts the program in the server folder, points it at the tree and a fresh database
    /// (or at the settings path `settingLoc` when given), presses the button, tries to close the
    /// progress window after each item and behind the summary, and confirms the summary.
    Outcome runProgram(std::string_view database,
                       const std::optional<std::string>& settingLoc = std::nullopt) {
        // Written even when settingLoc names another path, so that a run which fails there cannot
        // owe it to a missing valid file in the server folder.
        const fs::path settings = fs::path(server_.path().toStdString()) / "configuration.ini";
        varnel::testing::writeConfigurationIni(settings, varnel::testing::sandboxServer(),
                                               database);
        ConvertorController controller(server_.path());
        ConvertorWindow& window = controller.mainWindow();
        controller.show();
        // An empty string counts as a given path and leaves the box empty; only nullopt selects
        // the file just written.
        window.settingLoc().setText(QString::fromStdString(settingLoc.value_or(settings.string())));
        window.inputLoc().setText(QString::fromStdString(root_.string() + "/"));

        // The braces start both flags at false; closedDuringRun is read before it is first
        // assigned.
        Outcome outcome{};
        MessageBoxCatcher catcher;
        QTest::mouseClick(&window.cmdConvert(), Qt::LeftButton);
        // The click makes the progress window before it returns. Until then the pointer is null,
        // so this line needs a root that passes the button's check.
        ProgressWindow& progress = *controller.progressWindow();
        catcher.whileShown([&] { outcome.closedBehindBox = progress.close(); });
        // Connected after the click yet in time for the first item: the run waits for a timer, and
        // no timer fires until the event loop starts below.
        QObject::connect(&progress.convertProgress(), &QProgressBar::valueChanged, [&](int value) {
            outcome.barValues << value;
            // One accepted close stays recorded, whatever the later items bring.
            outcome.closedDuringRun = outcome.closedDuringRun || progress.close();
        });
        outcome.exitStatus = gui_testing::runUntilProgramEnds();
        outcome.summary = catcher.box();
        return outcome;
    }

    // The ORDER BY fixes the order of the rows; without it the server may return them in any order
    // and the comparisons could fail by chance.
    static Rows rows(std::string_view database) {
        return varnel::testing::queryRows(
            database, "SELECT buyid, name, stack, type FROM furniture_template ORDER BY id");
    }

    // Has to stay above root_, whose initialiser reads its path: members are initialised in the
    // order of their declaration.
    QTemporaryDir server_;
    fs::path root_ = fs::path(server_.path().toStdString()) / "buy_furni";
};

TEST_F(ConvertorProgram, ConvertsTheTreeShowsTheSummaryAndEnds) {
    // The byte E9 is é in Windows-1252. The row is expected with that character, so the run has to
    // convert the text on its way to the table.
    writeItem("1001", "Caf\xE9 chair", true);
    writeItem("1002", "Sofa", false);
    // The apostrophe would end a quoted SQL string early if the name were pasted into the
    // statement as it is.
    writeItem("1003", "Ned's lamp", true);
    const std::string database = varnel::testing::createScratchDatabase("convertor_program");

    const Outcome outcome = runProgram(database);

    EXPECT_EQ(outcome.exitStatus, 0);
    ASSERT_TRUE(outcome.summary.has_value());
    EXPECT_EQ(outcome.summary->title, QLatin1String("VarnelProject V4 - Furni template converter"));
    EXPECT_EQ(outcome.summary->icon, QMessageBox::Information);
    EXPECT_EQ(outcome.summary->text,
              QLatin1String("Conversion finished, 3 of the in total 3 folders have been added "
                            "to the MySQL table 'furniture_template'"));
    // Three folders share the bar's 1500 steps, 1500 / 3 = 500 for each, and the last one fills
    // it.
    EXPECT_EQ(outcome.barValues, (QList<int>{500, 1000, 1500}));
    EXPECT_FALSE(outcome.closedDuringRun);
    EXPECT_FALSE(outcome.closedBehindBox);
    EXPECT_EQ(rows(database), (Rows{{"1001", "Caf\u00E9 chair", "1", "chair"},
                                    {"1002", "Sofa", "0", "chair"},
                                    {"1003", "Ned's lamp", "1", "chair"}}));
}

TEST_F(ConvertorProgram, RefusedInsertsTurnTheSummaryIntoAWarning) {
    writeItem("2001", "Sofa", true);
    // Such a column takes at most 65,535 bytes, so the server refuses this row while the one
    // before it stays.
    writeItem("2002", "Oversized rug", true, std::string(70'000, 'x'));  // beyond a TEXT column
    const std::string database = varnel::testing::createScratchDatabase("convertor_refused");

    const Outcome outcome = runProgram(database);

    // Refused rows do not make the run a failure: the status stays 0 and only the icon and the
    // text tell of them.
    EXPECT_EQ(outcome.exitStatus, 0);
    ASSERT_TRUE(outcome.summary.has_value());
    EXPECT_EQ(outcome.summary->icon, QMessageBox::Warning);
    // Only the start is compared, since what follows is the server's own error text.
    EXPECT_TRUE(outcome.summary->text.startsWith(
        QLatin1String("Conversion finished, 1 of the in total 2 folders have been added to the "
                      "MySQL table 'furniture_template'\r\n1 of them could not be added. The first "
                      "error was: ")))
        << outcome.summary->text.toStdString();
    EXPECT_EQ(rows(database), (Rows{{"2001", "Sofa", "1", "chair"}}));
}

// A folder holding none of the item files (.svn) is no item: the summary counts it among those
// not added, with why, in the summary's own words.
TEST_F(ConvertorProgram, AFolderWithoutItemFilesIsCountedAsNotAddedInTheSummary) {
    writeItem("4001", "Sofa", true);
    fs::create_directories(root_ / ".svn");
    const std::string database = varnel::testing::createScratchDatabase("convertor_no_item");

    const Outcome outcome = runProgram(database);

    EXPECT_EQ(outcome.exitStatus, 0);
    ASSERT_TRUE(outcome.summary.has_value());
    EXPECT_EQ(outcome.summary->icon, QMessageBox::Warning);
    EXPECT_EQ(outcome.summary->text,
              QString::fromStdString(
                  "Conversion finished, 1 of the in total 2 folders have been added to the MySQL "
                  "table 'furniture_template'\r\n1 of them could not be added. The first error "
                  "was: " +
                  varnel::convert::noItemFileMessage(".svn")))
        << outcome.summary->text.toStdString();
    // The folder that is no item moves the bar too: 1500 / 2 = 750 for each of the two.
    EXPECT_EQ(outcome.barValues, (QList<int>{750, 1500}));
    EXPECT_EQ(rows(database), (Rows{{"4001", "Sofa", "1", "chair"}}));
}

// With no settings the connection text holds only its fixed pieces; the driver then finds no
// server, and the run ends at its connection box before any item.
TEST_F(ConvertorProgram, MissingSettingsFileOrEmptyPathEndsAtTheConnectionBox) {
    writeItem("3001", "Sofa", true);
    const std::string database = varnel::testing::createScratchDatabase("convertor_no_settings");
    // One database serves both rounds, as neither may write to it.
    for (const std::string& settingLoc :
         {(fs::path(server_.path().toStdString()) / "missing.ini").string(), std::string()}) {
        const Outcome outcome = runProgram(database, settingLoc);

        EXPECT_NE(outcome.exitStatus, 0) << settingLoc;
        ASSERT_TRUE(outcome.summary.has_value()) << settingLoc;
        EXPECT_EQ(outcome.summary->title, QLatin1String("VarnelProject V4 ~ SQL"));
        EXPECT_EQ(outcome.summary->icon, QMessageBox::Information);
        const QString& text = outcome.summary->text;
        EXPECT_TRUE(text.startsWith(QLatin1String(
            "Sorry, but the connection to the MySQL database failed!\r\nThe error returned was:")))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(
            QLatin1String("\r\n\r\nUse the wizard in VarnelProject V4 to setup your connection "
                          "tot the MySQL database.")))
            << text.toStdString();
        // No step at all, although the tree holds an item: the connection comes before the first
        // folder.
        EXPECT_TRUE(outcome.barValues.isEmpty());
        // The valid configuration.ini in the server folder names this database, so an empty table
        // also shows that the run did not fall back on that file.
        EXPECT_EQ(rows(database), Rows{});
    }
}

}  // namespace
}  // namespace varnel::app
