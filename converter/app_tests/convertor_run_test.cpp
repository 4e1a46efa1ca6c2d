// One whole conversion through the windows against the sandbox MariaDB server.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "convertor_controller.hpp"
#include "frm_convertor.hpp"
#include "frm_process.hpp"
#include "message_box_catcher.hpp"
#include "sandbox.hpp"

namespace varnel::app {
namespace {

namespace fs = std::filesystem;
using gui_testing::MessageBoxCatcher;
using Rows = std::vector<std::vector<std::string>>;

/// An item folder; files hold Windows-1252 bytes, as the game server writes them.
void writeItem(const fs::path& root, const std::string& buyid, const std::string& name,
               bool withStack) {
    const fs::path folder = root / buyid;
    fs::create_directories(folder);
    std::map<std::string, std::string> files = {
        {"cust.txt", "0,0,0"}, {"height.txt", "1"},   {"inroom.txt", "1"},
        {"is.txt", "s"},       {"loc.txt", "1,1"},    {"name.txt", name},
        {"sitheight.txt", "0"}, {"type.txt", "chair"}, {"var.txt", "0"}};
    // An item without this file is expected to end up with stack "0", as the "Sofa" row checked
    // below shows.
    if (withStack) files["stack.txt"] = "1";
    // Binary mode keeps the bytes exactly as given on every platform. Each temporary stream is
    // closed at the end of its statement, so the files are complete before the conversion reads
    // them.
    for (const auto& [file, value] : files) std::ofstream(folder / file, std::ios::binary) << value;
}

TEST(ConvertorProgram, ConvertsTheTreeShowsTheSummaryAndEnds) {
    // Declared first and so destroyed last: the folder is removed only after the controller that
    // works in it is gone.
    QTemporaryDir server;
    const fs::path root = fs::path(server.path().toStdString()) / "buy_furni";
    // The single byte E9 must come back from the table as the UTF-8 form of U+00E9. The space
    // after it also ends the hex escape.
    writeItem(root, "1001", "Caf\xE9 chair", true);
    writeItem(root, "1002", "Sofa", false);
    writeItem(root, "1003", "Ned's lamp", true);
    const std::string database = varnel::testing::createScratchDatabase("convertor_program");
    const fs::path settings = fs::path(server.path().toStdString()) / "configuration.ini";
    varnel::testing::writeConfigurationIni(settings, varnel::testing::sandboxServer(), database);

    ConvertorController controller(server.path());
    ConvertorWindow& window = controller.mainWindow();
    controller.show();
    window.settingLoc().setText(QString::fromStdString(settings.string()));
    window.inputLoc().setText(QString::fromStdString(root.string() + "/"));

    QList<int> barValues;
    bool closedDuringRun = false;
    MessageBoxCatcher catcher;
    QTest::mouseClick(&window.cmdConvert(), Qt::LeftButton);
    // The click is handled before mouseClick returns, so the progress window must exist by now.
    // The bar is connected only here, so a value set during the click would be missed.
    ProgressWindow& progress = *controller.progressWindow();
    QObject::connect(&progress.convertProgress(), &QProgressBar::valueChanged, [&](int value) {
        barValues << value;
        // close() returns true only if the window really closed, so the flag stays false when
        // every attempt is refused.
        closedDuringRun = closedDuringRun || progress.close();
    });
    const int exitStatus = gui_testing::runUntilProgramEnds();

    EXPECT_EQ(exitStatus, 0);
    // An ASSERT, because the checks below dereference the optional.
    ASSERT_TRUE(catcher.box().has_value());
    EXPECT_EQ(catcher.box()->title, QLatin1String("VarnelProject V4 - Furni template converter"));
    EXPECT_EQ(catcher.box()->icon, QMessageBox::Information);
    EXPECT_EQ(catcher.box()->text,
              QLatin1String("Conversion finished, 3 of the in total 3 folders have been added "
                            "to the MySQL table 'furniture_template'"));
    // One step of 500 for each of the three folders.
    EXPECT_EQ(barValues, (QList<int>{500, 1000, 1500}));
    EXPECT_FALSE(closedDuringRun);
    // The explicit order matters because the rows are compared by position.
    EXPECT_EQ(varnel::testing::queryRows(
                  database, "SELECT buyid, name, stack, type FROM furniture_template ORDER BY id"),
              (Rows{{"1001", "Caf\u00E9 chair", "1", "chair"},
                    {"1002", "Sofa", "0", "chair"},
                    {"1003", "Ned's lamp", "1", "chair"}}));
}

}  // namespace
}  // namespace varnel::app
