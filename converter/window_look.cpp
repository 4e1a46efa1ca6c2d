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
    // DejaVu Sans runs wider than the dialog font it replaces; at 7 points the labels' texts
    // fit their boxes as they were laid out.
    QApplication::setFont(QFont(kDialogFont, 7));
}

void fixWindowFrame(QWidget& window) {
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
