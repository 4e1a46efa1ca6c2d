// Drives the real frmCharMaker window (offscreen platform): its layout, both buttons and the
// message box of Make char.
#include <gtest/gtest.h>

#include <optional>
#include <span>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "char_maker_window.hpp"

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString, which these macros open when Qt is built inside one.
QT_BEGIN_NAMESPACE
// Lets GoogleTest print texts in its failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace glyphwright {
namespace {

// Holds copies of what the message box showed, because the box is a local variable of the click
// handler and is gone by the time a test can compare anything.
struct ShownMessage {
    QString text;
    QString title;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format;
};

// Each test gets a window of its own, so texts left by one test do not reach the next and charID
// starts with its opening text. SetUp waits for exposure so that clicks and grabs meet a window
// that is really shown.
class GlyphwrightWindow : public ::testing::Test {
protected:
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    template <typename Widget>
    Widget* control(const char* name) {
        auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
        // ADD_FAILURE records the failure and carries on; FAIL would not compile here, since it
        // returns without a value from a function that must return one.
        if (widget == nullptr) ADD_FAILURE() << "no control " << name;
        return widget;
    }

    // Clicks the button and, if the click opens a modal message box, reads and dismisses it.
    std::optional<ShownMessage> clickReadingMessage(const char* buttonName) {
        std::optional<ShownMessage> shown;
        // The box runs its own event loop inside the click, so mouseClick does not return until
        // the box is closed. The timer fires within that loop and is the only thing here that can
        // read and dismiss it.
        QTimer watcher;
        watcher.setInterval(5);
        QObject::connect(&watcher, &QTimer::timeout, [&shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Ticks before the box appears are ignored, and so are those after the first reading,
            // so OK is clicked once.
            if (box == nullptr || shown) return;
            shown = ShownMessage{box->text(), box->windowTitle(), box->icon(),
                                 box->standardButtons(), box->textFormat()};
            box->button(QMessageBox::Ok)->click();
        });
        watcher.start();
        // Without a message the click returns with `shown` still empty, which callers take as
        // success.
        QTest::mouseClick(control<QPushButton>(buttonName), Qt::LeftButton);
        return shown;
    }

    QString makeChar(const QString& charIdText) {
        control<QLineEdit>("charID")->setText(charIdText);
        EXPECT_EQ(clickReadingMessage("cmdMake"), std::nullopt)
            << "for " << charIdText.toStdString();
        return control<QLineEdit>("outPutCharID")->text();
    }

    QString retrieveChar(const QString& charText) {
        control<QLineEdit>("chartext")->setText(charText);
        QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
        return control<QLineEdit>("charcode")->text();
    }

    CharMakerWindow window;
};

TEST_F(GlyphwrightWindow, ControlsLieAtTheirPlacesWithTheirTexts) {
    struct Placed {
        const char* name;
        const char* kind;
        QRect geometry;
        QString text;
    };
    const Placed controls[] = {
        {"Label1", "QLabel", {8, 16, 145, 25}, "Make char:"},
        {"charID", "QLineEdit", {8, 32, 57, 19}, "1"},
        {"Label2", "QLabel", {56, 32, 41, 17}, "     ="},
        {"outPutCharID", "QLineEdit", {88, 32, 105, 19}, ""},
        {"cmdMake", "QPushButton", {200, 32, 81, 17}, "Make char"},
        {"Label3", "QLabel", {8, 56, 169, 25}, "Retrieve char (past in the left box):"},
        {"chartext", "QLineEdit", {8, 72, 57, 19}, ""},
        {"Label4", "QLabel", {56, 72, 41, 17}, "     ="},
        {"charcode", "QLineEdit", {88, 72, 105, 19}, ""},
        {"Command1", "QPushButton", {200, 72, 81, 17}, "Retrieve char"},
    };
    for (const Placed& placed : controls) {
        const QWidget* widget = control<QWidget>(placed.name);
        ASSERT_NE(widget, nullptr);
        // The lookup asks for a plain QWidget and so accepts any subclass; the exact class is
        // compared here instead.
        EXPECT_STREQ(widget->metaObject()->className(), placed.kind) << placed.name;
        EXPECT_EQ(widget->geometry(), placed.geometry) << placed.name;
        EXPECT_EQ(widget->property("text").toString(), placed.text) << placed.name;
    }
    // The "=" labels lie under the text boxes beside them.
    EXPECT_LT(window.children().indexOf(control<QLabel>("Label2")),
              window.children().indexOf(control<QLineEdit>("outPutCharID")));
    // Children are listed in stacking order, lowest first. Label4 starts at x 56 and chartext
    // reaches to 64, so they overlap and the order decides which is drawn on top.
    EXPECT_LT(window.children().indexOf(control<QLabel>("Label4")),
              window.children().indexOf(control<QLineEdit>("chartext")));
}

TEST_F(GlyphwrightWindow, WindowIsFixedCentredAndHasOnlyACloseBox) {
    EXPECT_TRUE(window.windowTitle().startsWith("The Glyphwright "));
    EXPECT_EQ(window.size(), QSize(304, 109));
    // Equal minimum and maximum sizes are what setFixedSize leaves behind, so this proves that the
    // window cannot be resized.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window.frameGeometry().center(), window.screen()->availableGeometry().center());
}

TEST_F(GlyphwrightWindow, FocusStartsInCharIdAndFollowsTheTabOrder) {
    // focusWidget() gives null while no window of the application is active, so the test must wait
    // for activation before it asks about focus.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // charID stands at both ends: the first entry is the starting focus, and the last shows that
    // Tab wraps round after Command1.
    const char* order[] = {"charID",  "outPutCharID", "chartext", "charcode",
                           "cmdMake", "Command1",     "charID"};
    EXPECT_EQ(QApplication::focusWidget(), control<QWidget>(order[0]));
    for (const char* next : std::span(order).subspan(1)) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), control<QWidget>(next)) << "expected " << next;
    }
    for (const char* name : {"cmdMake", "Command1"}) {
        EXPECT_FALSE(control<QPushButton>(name)->isDefault()) << name;
        EXPECT_FALSE(control<QPushButton>(name)->autoDefault()) << name;
    }
}

TEST_F(GlyphwrightWindow, BackgroundAndButtonFacesHaveTheirColours) {
    // The points are relative to the window. (300, 105) lies right of and below all controls;
    // (130, 20) is inside Label1 but above charID; (202, 34) and (202, 74) are two pixels inside
    // the buttons' corners, away from their captions.
    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.pixelColor(300, 105), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(image.pixelColor(130, 20), QColor(0xC0, 0xC0, 0xC0)) << "Label1 is transparent";
    EXPECT_EQ(image.pixelColor(202, 34), QColor(0x65, 0xA4, 0xC8)) << "cmdMake";
    EXPECT_EQ(image.pixelColor(202, 74), QColor(0x65, 0xA4, 0xC8)) << "Command1";
}

TEST_F(GlyphwrightWindow, MakeCharShowsTheCharacterOrTheMessage) {
    struct MakeCase {
        std::optional<QString> charId;  // empty: the text the window opens with, so first
        QString character;              // expected in outPutCharID when there is no message
        QString message;
    };
    // The first case leaves charID alone and relies on its opening text "1", which gives U+0001;
    // it must stay first because later cases overwrite that text. For "0" the result is a string
    // of one null character, not an empty one.
    const MakeCase cases[] = {
        {{}, "\x01", {}},
        {"65", "A", {}},
        {" 65 ", "A", {}},
        {"+65", "A", {}},
        {"0", QString(QChar(0)), {}},
        {"256", {}, "Sorry, but the code 256 isn't a valid charcode."},
        {"-1", {}, "Sorry, but the code -1 isn't a valid charcode."},
        {"abc", {}, "Sorry, but the code abc isn't a valid charcode."},
        {"", {}, "Sorry, but the code  isn't a valid charcode."},
        {"99999999999", {}, "Sorry, but the code 99999999999 isn't a valid charcode."},
        {" 7 7 ", {}, "Sorry, but the code  7 7  isn't a valid charcode."},
        {"<b>1</b>", {}, "Sorry, but the code <b>1</b> isn't a valid charcode."},
    };
    for (const MakeCase& c : cases) {
        auto* charId = control<QLineEdit>("charID");
        if (c.charId) charId->setText(*c.charId);
        const std::string typed = charId->text().toStdString();
        // A marker that no case produces: a successful conversion has to replace it, and a refused
        // one has to leave it standing.
        control<QLineEdit>("outPutCharID")->setText("previous");

        const std::optional<ShownMessage> shown = clickReadingMessage("cmdMake");

        const QString output = control<QLineEdit>("outPutCharID")->text();
        if (c.message.isEmpty()) {
            EXPECT_FALSE(shown.has_value()) << "for " << typed;
            EXPECT_EQ(output, c.character) << "for " << typed;
            continue;
        }
        ASSERT_TRUE(shown.has_value()) << "for " << typed;
        EXPECT_EQ(shown->text, c.message);
        // Shown as typed: markup in charID is never rendered.
        EXPECT_EQ(shown->format, Qt::PlainText);
        EXPECT_EQ(shown->title, "The Glyphwright");
        EXPECT_EQ(shown->icon, QMessageBox::NoIcon);
        EXPECT_EQ(shown->buttons, QMessageBox::Ok);
        EXPECT_EQ(output, "previous") << "for " << typed;
    }
}

// The single space gives 32, so Retrieve char does not trim its input as Make char does.
TEST_F(GlyphwrightWindow, RetrieveCharGivesTheCodeOrNoMatches) {
    const std::pair<QString, QString> cases[] = {
        {"A", "65"},
        {"a", "97"},
        {" ", "32"},
        {QString::fromUtf8("\u00e9"), "233"},
        {"", "Sorry, no matches."},
        {"AB", "Sorry, no matches."},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(retrieveChar(text), code) << "for " << text.toStdString();
}

// Starts at 1 because Retrieve char does not search code 0. The round trip also needs the text
// boxes to hand back control characters, such as code 10, unchanged.
TEST_F(GlyphwrightWindow, EveryCodeComesBackThroughBothButtons) {
    for (int code = 1; code <= 255; ++code) {
        const QString character = makeChar(QString::number(code));
        EXPECT_EQ(retrieveChar(character), QString::number(code));
    }
}

}  // namespace
}  // namespace glyphwright

int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    // Has to come before the QApplication, which picks its platform plugin when constructed. A
    // value already set in the environment wins, so the tests can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The fixture holds a widget, and Qt allows none before the application object exists, so this
    // must precede RUN_ALL_TESTS.
    QApplication application(argc, argv);
    glyphwright::useDialogFont();
    return RUN_ALL_TESTS();
}
