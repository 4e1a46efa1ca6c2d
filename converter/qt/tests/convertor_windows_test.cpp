// The converter's windows as the user meets them: layout, start-up paths, the convert button's
// check, the hand-over to the run and the ends that need no database.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <stdexcept>

#include "items/start_paths.hpp"
#include "message_box_catcher.hpp"
#include "qt/convertor_controller.hpp"
#include "qt/frm_convertor.hpp"
#include "qt/frm_process.hpp"

namespace varnel::app {
namespace {

using gui_testing::MessageBoxCatcher;

// Serves as text from which the start paths are formed; the tests compare those paths or replace
// them.
constexpr auto kProgramFolder = "/opt/varnel-server";
const QString kInstructions = QStringLiteral(
    "Put this .EXE file in the main directory of VarnelProject V4 - Public beta, then copy the "
    "buy_furni folder to that directory too.    Now verify if both locations in the textboxes "
    "are right, one to the configuration.ini of your server, the second one to the buy_furni "
    "folder.Now hit the button and you have to wait while the furnis are added to the table. "
    "Already existing furni's will be skipped.");

// Finds a control by its object name at any depth, so Label2 is found inside Frame1 as well. A
// missing name throws with that name instead of handing a null pointer to the test.
QWidget& control(const QWidget& window, const char* name) {
    auto* found = window.findChild<QWidget*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *found;
}

// Renders the widget itself into an image, so other windows on the screen do not matter. The point
// counts from the widget's own top left corner.
QColor pixel(QWidget& widget, QPoint at) {
    return widget.grab().toImage().pixelColor(at);
}

// A window whose smallest and largest size are equal cannot be resized, which is how setFixedSize
// in fixWindowFrame shows up here.
bool hasOnlyCloseBox(const QWidget& window) {
    const Qt::WindowFlags flags = window.windowFlags();
    return flags.testFlag(Qt::WindowCloseButtonHint) &&
           !flags.testFlag(Qt::WindowMinimizeButtonHint) &&
           !flags.testFlag(Qt::WindowMaximizeButtonHint) &&
           window.minimumSize() == window.maximumSize();
}

// Compares the centre of the whole frame, title bar included, as centreOnScreen places it.
bool centredOnScreen(const QWidget& window) {
    const QPoint offset =
        window.frameGeometry().center() - window.screen()->availableGeometry().center();
    // The length is the sum of both distances: an offset of (1, -1) gives 2 and passes, one of (3,
    // -2) gives 5 and fails.
    return offset.manhattanLength() <= 4;  // QRect centres round down on either side
}

// Asks the application and not the controller, so that a window which the controller does not
// report would be found too.
bool progressWindowShown() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("frmProcess") && window->isVisible()) return true;
    return false;
}

// A control's object name and its place relative to its parent. Label2 at (8, 24) inside Frame1 at
// (320, 48) therefore stands at (328, 72) in the window.
struct Placement {
    const char* name;
    QRect geometry;
};

TEST(ConvertorWindow, ControlsStandAtTheirPlacesWithTheirTexts) {
    ConvertorController controller(QString::fromLatin1(kProgramFolder));
    ConvertorWindow& window = controller.mainWindow();
    controller.show();

    EXPECT_EQ(window.objectName(), QLatin1String("frmConvertor"));
    EXPECT_EQ(window.windowTitle(),
              QLatin1String("VarnelProject V4 - Furniture template converter"));
    EXPECT_EQ(window.size(), QSize(553, 214));
    EXPECT_TRUE(hasOnlyCloseBox(window));
    EXPECT_TRUE(centredOnScreen(window));

    // Two controls reach past the window on purpose of the layout: Image1 starts 8 pixels outside
    // the top left corner, and Label1 ends at 8 + 553 = 561 in a window 553 wide.
    for (const Placement& placement :
         {Placement{"Image1", {-8, -8, 392, 132}}, Placement{"Label1", {8, 8, 553, 89}},
          Placement{"Label4", {16, 56, 281, 17}}, Placement{"settingLoc", {8, 80, 297, 25}},
          Placement{"Label3", {16, 120, 281, 17}}, Placement{"inputLoc", {8, 136, 297, 25}},
          Placement{"cmdConvert", {8, 168, 297, 29}}, Placement{"Frame1", {320, 48, 225, 153}},
          Placement{"Label2", {8, 24, 209, 121}}}) {
        EXPECT_EQ(control(window, placement.name).geometry(), placement.geometry) << placement.name;
    }
    // The geometry of Label2 above is right only with this parent, since it counts from the frame.
    EXPECT_EQ(control(window, "Label2").parentWidget(), &control(window, "Frame1"));

    // Reading the property by name works for labels and for the button alike, without a cast to
    // either class.
    auto text = [&](const char* name) { return control(window, name).property("text").toString(); };
    EXPECT_EQ(text("Label1"), QLatin1String("VarnelProject V4 - Furniture template converter"));
    EXPECT_EQ(text("Label4"),
              QLatin1String("The location of the configuration.ini file of V4 beta"));
    EXPECT_EQ(text("Label3"),
              QLatin1String("The location of the folder 'buy_furni', ending with a \\"));
    EXPECT_EQ(text("cmdConvert"), QLatin1String("Convert to SQL table!"));
    EXPECT_EQ(text("Label2"), kInstructions);
    // A group box has a title and no text property, hence the cast.
    EXPECT_EQ(static_cast<QGroupBox&>(control(window, "Frame1")).title(), QLatin1String("About"));
    // The picture is as large as its label, so it is shown without scaling or clipping by the
    // label.
    EXPECT_EQ(static_cast<QLabel&>(control(window, "Image1")).pixmap().size(), QSize(392, 132));
    EXPECT_EQ(window.windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
}

TEST(ConvertorWindow, FontsColoursAndFocusFollowTheLayout) {
    ConvertorController controller(QString::fromLatin1(kProgramFolder));
    ConvertorWindow& window = controller.mainWindow();
    controller.show();

    // A QFont keeps the family that was asked for, while QFontInfo tells the one really used. Both
    // are checked: the first for the layout, the second for the substitution made by
    // installConvertorFonts.
    const QFont title = control(window, "Label1").font();
    EXPECT_EQ(title.family(), QLatin1String("Arial Black"));
    // Needs pointSizeF, as pointSize gives whole points and would lose the quarter.
    EXPECT_DOUBLE_EQ(title.pointSizeF(), 14.25);
    EXPECT_EQ(title.weight(), QFont::Black);
    for (QLineEdit* path : {&window.settingLoc(), &window.inputLoc()}) {
        EXPECT_EQ(path->font().family(), QLatin1String("Verdana"));
        EXPECT_EQ(path->font().pointSize(), 9);
        EXPECT_TRUE(path->font().bold());
        EXPECT_EQ(QFontInfo(path->font()).family(), QLatin1String("DejaVu Sans"));
        EXPECT_EQ(path->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xFF));
    }
    EXPECT_EQ(QFontInfo(title).family(), QLatin1String("DejaVu Sans"));
    EXPECT_TRUE(QFontInfo(title).bold());
    for (const char* label : {"Label2", "Label3", "Label4"}) {
        const QFont dialogFont = control(window, label).font();
        EXPECT_EQ(dialogFont.family(), QLatin1String("MS Sans Serif")) << label;
        EXPECT_EQ(dialogFont.pointSize(), 7) << label;
        EXPECT_EQ(QFontInfo(dialogFont).family(), QLatin1String("DejaVu Sans")) << label;
    }

    // Frame1 ends at 320 + 225 = 545 across and 48 + 153 = 201 down, so this point shows the bare
    // window background.
    EXPECT_EQ(pixel(window, {549, 210}), QColor(0x25, 0xAF, 0xBA));  // below the frame
    // The same colour as the window: the frame must not paint a background of its own.
    EXPECT_EQ(pixel(control(window, "Frame1"), {4, 100}), QColor(0x25, 0xAF, 0xBA));
    // This point and the next lie near the two ends of the button, which is 297 by 29, and so keep
    // clear of the text in its middle.
    EXPECT_EQ(pixel(window.cmdConvert(), {20, 14}), QColor(0x20, 0x94, 0x9D));  // the face
    EXPECT_EQ(pixel(window.cmdConvert(), {280, 6}), QColor(0x20, 0x94, 0x9D));

    EXPECT_FALSE(window.cmdConvert().isDefault());
    EXPECT_FALSE(window.cmdConvert().autoDefault());
    EXPECT_EQ(window.focusWidget(), &window.inputLoc());
    QList<QWidget*> tabOrder;
    // The focus chain is a ring through all the window's widgets, labels and frames included. The
    // walk therefore stops when it is back at its start and keeps only those that the Tab key can
    // reach.
    for (QWidget* next = window.inputLoc().nextInFocusChain(); next != &window.inputLoc();
         next = next->nextInFocusChain())
        if (next->focusPolicy() & Qt::TabFocus) tabOrder << next;
    EXPECT_EQ(tabOrder, (QList<QWidget*>{&window.settingLoc(), &window.cmdConvert()}));
}

TEST(ConvertorProgressWindow, ControlsStandAtTheirPlacesWithTheirTexts) {
    ConvertorController controller(QString::fromLatin1(kProgramFolder));  // installs the fonts
    // Made directly, without a click or a run, so that its first state can be looked at. The
    // controller above stays alive for the comparison of the icons.
    ProgressWindow window;
    window.show();

    EXPECT_EQ(window.objectName(), QLatin1String("frmProcess"));
    EXPECT_EQ(window.windowTitle(), QLatin1String("Furniture template converter - Converting..."));
    EXPECT_EQ(window.size(), QSize(320, 63));
    EXPECT_TRUE(hasOnlyCloseBox(window));
    // Compares the drawn pictures, since QIcon offers no comparison of its own.
    EXPECT_EQ(window.windowIcon().pixmap(32).toImage(),
              controller.mainWindow().windowIcon().pixmap(32).toImage());

    auto& label = static_cast<QLabel&>(control(window, "Label1"));
    EXPECT_EQ(label.geometry(), QRect(16, 8, 281, 25));
    EXPECT_EQ(label.text(), QLatin1String("Converting..."));
    EXPECT_TRUE(label.alignment().testFlag(Qt::AlignHCenter));
    EXPECT_EQ(label.font().family(), QLatin1String("Arial Black"));
    EXPECT_EQ(label.font().pointSize(), 12);
    EXPECT_EQ(label.font().weight(), QFont::Black);

    QProgressBar& bar = window.convertProgress();
    EXPECT_EQ(bar.objectName(), QLatin1String("convertProgress"));
    EXPECT_EQ(bar.geometry(), QRect(8, 40, 305, 17));
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 1500);
    // The bar ends at 8 + 305 = 313 across and 40 + 17 = 57 down, and the label starts at (16, 8),
    // so both points show the window's background.
    EXPECT_EQ(pixel(window, {316, 60}), QColor(0x20, 0x94, 0x9D));
    EXPECT_EQ(pixel(window, {4, 4}), QColor(0x20, 0x94, 0x9D));
}

// The case "/" is a folder that already ends with a separator: joining the rest to it must not
// leave a doubled one at the start.
TEST(ConvertorStartPaths, DefaultsLieBelowTheProgramFolder) {
    struct Case {
        const char* programFolder;
        const char* settingLoc;
        const char* inputLoc;
    };
    for (const Case& c :
         {Case{"/opt/varnel-server", "/opt/varnel-server/local/settings/configuration.ini",
               "/opt/varnel-server/buy_furni/"},
          Case{"/", "/local/settings/configuration.ini", "/buy_furni/"}}) {
        // A new controller for each case, as the paths are filled in from the folder given to its
        // constructor.
        ConvertorController controller(QString::fromUtf8(c.programFolder));
        EXPECT_EQ(controller.mainWindow().settingLoc().text(), QString::fromUtf8(c.settingLoc));
        EXPECT_EQ(controller.mainWindow().inputLoc().text(), QString::fromUtf8(c.inputLoc));
    }
}

// Pairs are taken from left to right and the result is not looked through again. Three separators
// are one pair and a single one, which leaves two; four are two pairs, which also leaves two.
TEST(ConvertorStartPaths, CollapseReplacesEachPairOnce) {
    EXPECT_EQ(collapseSeparators("//srv//a/b"), "/srv/a/b");
    EXPECT_EQ(collapseSeparators("/a///b"), "/a//b");
    EXPECT_EQ(collapseSeparators("/a////b/"), "/a//b/");
    EXPECT_EQ(collapseSeparators("a"), "a");
}

TEST(ConvertorStartPaths, BackslashFormBelowAFolderAndADrivesRoot) {
    struct Case {
        const char* programFolder;
        const char* settingsFile;
        const char* itemRoot;
    };
    for (const Case& c :
         {Case{"C:\\Varnel Server", "C:\\Varnel Server\\local\\settings\\configuration.ini",
               "C:\\Varnel Server\\buy_furni\\"},
          Case{"C:\\", "C:\\local\\settings\\configuration.ini", "C:\\buy_furni\\"},
          Case{"\\\\srv\\share", "\\srv\\share\\local\\settings\\configuration.ini",
               "\\srv\\share\\buy_furni\\"}}) {
        // The separator is passed in, so the backslash form can be tested on a platform whose own
        // separator is a slash.
        const StartPaths paths = defaultStartPaths(c.programFolder, '\\');
        EXPECT_EQ(paths.settingsFile, c.settingsFile);
        EXPECT_EQ(paths.itemRoot, c.itemRoot);
    }
    // In the literal each backslash is doubled: three go in and two come out, as with slashes
    // above.
    EXPECT_EQ(collapseSeparators("C:\\\\\\a", '\\'), "C:\\\\a");
}

TEST(ConvertorWindow, ClosingTheMainWindowEndsTheProgram) {
    ConvertorController controller(QString::fromLatin1(kProgramFolder));
    ConvertorWindow& window = controller.mainWindow();
    controller.show();
    // Delayed until the event loop runs. A request to end the program that comes before exec() has
    // no effect, and the test would then wait for the one-minute guard.
    QTimer::singleShot(0, &window, [&window] { window.close(); });

    EXPECT_EQ(gui_testing::runUntilProgramEnds(), 0);
    EXPECT_FALSE(window.isVisible());
    // Only the convert button makes the progress window, so closing before a click must leave
    // none.
    EXPECT_EQ(controller.progressWindow(), nullptr);
}

// Gives each test a temporary folder of its own. The helpers take names relative to it and return
// full paths, ready for the text boxes.
class ConvertorButton : public ::testing::Test {
protected:
    QString makeFolder(const QString& name) {
        const QString path = folder_.filePath(name);
        // Makes missing parent folders too, so "buy_furni/1001" works in one call.
        QDir().mkpath(path);
        return path;
    }
    QString makeFile(const QString& name) {
        const QString path = folder_.filePath(name);
        // Opening a stream makes the file but not its folder, so makeFolder has to come first for
        // a name with a sub-folder. The content matters only where a test writes the file anew.
        std::ofstream(path.toStdString()) << "1";
        return path;
    }

    QTemporaryDir folder_;
};

// Four ways to have no sub-folder: nothing at the path, no path, a file in place of a folder, and
// a folder with files alone. Each must end at the same box with the window as it was.
TEST_F(ConvertorButton, RefusesARootWithoutSubFoldersAndChangesNothing) {
    const QString filesOnly = makeFolder(QStringLiteral("files-only"));
    makeFile(QStringLiteral("files-only/cust.txt"));
    struct Case {
        const char* what;
        QString root;
    };
    for (const Case& c :
         {Case{"missing folder", folder_.filePath(QStringLiteral("absent/"))},
          Case{"empty text", QString()}, Case{"a file", makeFile(QStringLiteral("plain.txt"))},
          Case{"files, no sub-folder", filesOnly + QLatin1Char('/')}}) {
        ConvertorController controller(QString::fromLatin1(kProgramFolder));
        ConvertorWindow& window = controller.mainWindow();
        controller.show();
        window.inputLoc().setText(c.root);
        const QString settingLoc = window.settingLoc().text();

        // Must exist before the click: the box is modal, and the click returns only after
        // something has pressed its OK button.
        MessageBoxCatcher catcher;
        QTest::mouseClick(&window.cmdConvert(), Qt::LeftButton);

        ASSERT_TRUE(catcher.box().has_value()) << c.what;
        EXPECT_EQ(catcher.box()->text,
                  QLatin1String("Sorry, but are you sure that this folder contains all your "
                                "buy_furni files?"));
        EXPECT_EQ(catcher.box()->title,
                  QLatin1String("VarnelProject V4 - Furniture template converter"));
        EXPECT_EQ(catcher.box()->icon, QMessageBox::Information);
        // The platform's message font (on this platform its general font), not the windows'.
        EXPECT_EQ(catcher.box()->textFont, QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        // After the refusal the user can correct the path and press again, so the window stays and
        // keeps both texts.
        EXPECT_TRUE(window.isVisible()) << c.what;
        EXPECT_EQ(window.inputLoc().text(), c.root);
        EXPECT_EQ(window.settingLoc().text(), settingLoc);
        // This timer starts the run, so an inactive one shows that no run is pending behind the
        // box.
        EXPECT_FALSE(window.findChild<QTimer*>(QStringLiteral("timerDo"))->isActive());
        EXPECT_EQ(controller.progressWindow(), nullptr);
        EXPECT_FALSE(progressWindowShown()) << c.what;
    }
}

TEST_F(ConvertorButton, HandsOverAndTheRunStartsHalfASecondLater) {
    // One sub-folder is enough to pass the button's check, even an empty one; what it holds is
    // looked at only during the run.
    makeFolder(QStringLiteral("buy_furni/not-an-item"));
    // Nothing listens on port 1: the run's connection fails, which shows that it started.
    const QString settings = makeFile(QStringLiteral("configuration.ini"));
    // Opening the file again empties it, so these settings replace the "1" that makeFile wrote.
    std::ofstream(settings.toStdString())
        << "[SQL]\r\nserver=127.0.0.1\r\nport=1\r\ndatabase=varnel\r\nusername=varnel\r\n"
           "password=secret\r\n";

    ConvertorController controller(QString::fromLatin1(kProgramFolder));
    ConvertorWindow& window = controller.mainWindow();
    controller.show();
    // Given without the separator at the end that the label asks for; the check has to accept this
    // form too.
    window.inputLoc().setText(folder_.filePath(QStringLiteral("buy_furni")));
    window.settingLoc().setText(settings);

    MessageBoxCatcher catcher;
    QTest::mouseClick(&window.cmdConvert(), Qt::LeftButton);

    // All of the hand-over happens within the click: the event loop has not run yet when these
    // lines look at the windows.
    EXPECT_FALSE(window.isVisible());
    ASSERT_NE(controller.progressWindow(), nullptr);
    ProgressWindow& progress = *controller.progressWindow();
    EXPECT_TRUE(progress.isVisible());
    EXPECT_TRUE(centredOnScreen(progress));
    EXPECT_EQ(progress.convertProgress().value(), 0);
    // The timer belongs to the main window, which is only hidden, so it still lives and can fire.
    auto* timerDo = window.findChild<QTimer*>(QStringLiteral("timerDo"));
    EXPECT_TRUE(timerDo->isActive());
    EXPECT_TRUE(timerDo->isSingleShot());
    EXPECT_EQ(timerDo->interval(), 500);
    // No box yet, because the connection is first tried when the timer fires.
    EXPECT_FALSE(catcher.box().has_value());
    // In the half second before the run a close is refused, as it is during the run.
    EXPECT_FALSE(progress.close());
    // A refused close must also leave the window on the screen, not merely return false.
    EXPECT_TRUE(progress.isVisible());

    const int exitStatus = gui_testing::runUntilProgramEnds();

    ASSERT_TRUE(catcher.box().has_value());
    // The time counts from the making of the catcher, just before the click, and so takes in the
    // timer's wait.
    EXPECT_GE(catcher.box()->shownAfterMs, 500);
    EXPECT_EQ(catcher.box()->title, QLatin1String("VarnelProject V4 ~ SQL"));
    EXPECT_EQ(catcher.box()->icon, QMessageBox::Information);
    EXPECT_TRUE(catcher.box()->text.startsWith(
        QLatin1String("Sorry, but the connection to the MySQL database failed!\r\nThe error "
                      "returned was:")))
        << catcher.box()->text.toStdString();
    EXPECT_TRUE(catcher.box()->text.endsWith(
        QLatin1String("\r\n\r\nUse the wizard in VarnelProject V4 to setup your connection tot "
                      "the MySQL database.")));
    // The password from the settings above must not show up in the error text that the user sees.
    EXPECT_FALSE(catcher.box()->text.contains(QLatin1String("secret")));
    // Unlike refused rows, a run that never reached the database ends with a failure status.
    EXPECT_NE(exitStatus, 0);
}

// The button's check passes here and the folder disappears afterwards, so the run itself has to
// notice and report it.
TEST_F(ConvertorButton, RootRemovedBeforeTheRunEndsWithAnErrorBox) {
    const QString root = makeFolder(QStringLiteral("buy_furni"));
    makeFolder(QStringLiteral("buy_furni/1001"));

    ConvertorController controller(QString::fromLatin1(kProgramFolder));
    ConvertorWindow& window = controller.mainWindow();
    controller.show();
    window.inputLoc().setText(root);
    MessageBoxCatcher catcher;
    QTest::mouseClick(&window.cmdConvert(), Qt::LeftButton);
    // No event loop runs between the click and this line, so the timer cannot fire first and the
    // order is certain.
    QDir(root).removeRecursively();  // between the check and the timer's tick

    const int exitStatus = gui_testing::runUntilProgramEnds();

    ASSERT_TRUE(catcher.box().has_value());
    // Critical, where the connection box is Information: this box reports an error that stopped
    // the run, with no advice on the settings.
    EXPECT_EQ(catcher.box()->icon, QMessageBox::Critical);
    EXPECT_EQ(catcher.box()->title, QLatin1String("VarnelProject V4 - Converter"));
    EXPECT_TRUE(catcher.box()->text.startsWith(
        QLatin1String("The conversion could not be carried out.\r\n\r\n")));
    // The message has to name the folder and the system's reason, so that the user can tell which
    // path was meant.
    EXPECT_TRUE(catcher.box()->text.contains(root)) << catcher.box()->text.toStdString();
    EXPECT_TRUE(catcher.box()->text.contains(QLatin1String("No such file or directory")));
    EXPECT_NE(exitStatus, 0);
}

}  // namespace
}  // namespace varnel::app
