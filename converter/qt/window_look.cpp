#include "window_look.hpp"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QWidget>

namespace varnel::app {

namespace {
constexpr auto kDialogFont = "MS Sans Serif";
constexpr auto kStandIn = "DejaVu Sans";
}  // namespace

void installConvertorFonts() {
    for (const char* family : {"Arial Black", "Verdana", kDialogFont})
        QFont::insertSubstitution(family, kStandIn);
}

void fixWindowFrame(QWidget& window) {
    // DejaVu Sans runs wider than the dialog font it replaces; at 7 points the labels' texts
    // fit their boxes as they were laid out. Set on the window, not on the application, so that
    // message boxes keep the platform's message font. (A label under a style sheet takes the
    // application's font instead: frm_convertor.ui names the dialog font for those.)
    window.setFont(QFont(kDialogFont, 7));
    window.setFixedSize(window.size());
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
}

void centreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

}  // namespace varnel::app
