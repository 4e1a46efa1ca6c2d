// Answers the next modal message box with OK and keeps what it showed.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <optional>
#include <utility>

namespace varnel::app::gui_testing {

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QFont textFont;           // the font of the box's text
    qint64 shownAfterMs = 0;  // since the catcher was made
};

/// Polls for the application's modal message box (message boxes run their own event loop, which
/// keeps the poll going), records it and presses its OK button. Catches one box.
class MessageBoxCatcher {
public:
    MessageBoxCatcher() {
        clock_.start();
        QObject::connect(&poll_, &QTimer::timeout, [this] { answer(); });
        poll_.start(5);
    }

    const std::optional<ShownBox>& box() const { return box_; }
    /// `act` runs once the box is up, before the box is read and answered.
    void whileShown(std::function<void()> act) { whileShown_ = std::move(act); }

private:
    void answer() {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (shown == nullptr || !shown->isVisible()) return;
        poll_.stop();
        if (whileShown_) whileShown_();
        const auto* label = shown->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        box_ = ShownBox{shown->windowTitle(), shown->text(), shown->icon(),
                        label != nullptr ? label->font() : QFont(), clock_.elapsed()};
        shown->button(QMessageBox::Ok)->click();
    }

    QElapsedTimer clock_;
    QTimer poll_;
    std::optional<ShownBox> box_;
    std::function<void()> whileShown_;
};

/// Runs the application's event loop until the program ends (QCoreApplication::exit) and gives
/// its exit status; -1 if it has not ended within a minute.
inline int runUntilProgramEnds() {
    QObject guard;
    QTimer::singleShot(60'000, &guard, [] { QCoreApplication::exit(-1); });
    return QApplication::exec();
}

}  // namespace varnel::app::gui_testing
