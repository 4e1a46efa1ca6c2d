#include "char_maker_window.hpp"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QScreen>

#include "char_conversions.hpp"
#include "ui_frm_char_maker.h"

namespace glyphwright {
namespace {

// The classic dialog font, drawn by DejaVu Sans. DejaVu Sans runs wider than the font it
// replaces; at 7 points the labels' texts fit their boxes as they were laid out.
constexpr auto kDialogFontFamily = "MS Sans Serif";
constexpr int kDialogFontPointSize = 7;

QString toQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void useDialogFont() {
    QFont::insertSubstitution(kDialogFontFamily, "DejaVu Sans");
    QApplication::setFont(QFont(kDialogFontFamily, kDialogFontPointSize));
}

CharMakerWindow::CharMakerWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::frmCharMaker>()) {
    ui_->setupUi(this);
    setFixedSize(size());
    setWindowIcon(QIcon(QStringLiteral(":/glyphwright/glyphwright.png")));
    connect(ui_->cmdMake, &QPushButton::clicked, this, &CharMakerWindow::makeChar);
    connect(ui_->Command1, &QPushButton::clicked, this, &CharMakerWindow::retrieveChar);
    ui_->charID->setFocus();
}

CharMakerWindow::~CharMakerWindow() = default;

void CharMakerWindow::showEvent(QShowEvent* event) {
    if (const QScreen* screen = this->screen()) {
        QRect placed = frameGeometry();
        placed.moveCenter(screen->availableGeometry().center());
        move(placed.topLeft());
    }
    QWidget::showEvent(event);
}

void CharMakerWindow::makeChar() {
    const QString charIdText = ui_->charID->text();
    try {
        ui_->outPutCharID->setText(toQString(glyphwright::makeChar(charIdText.toStdU16String())));
    } catch (const InvalidCharCode& invalid) {
        QMessageBox box(QMessageBox::NoIcon, toQString(kProgramTitle), toQString(invalid.message()),
                        QMessageBox::Ok, this);
        // The text quotes the user's input, which must never be read as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

void CharMakerWindow::retrieveChar() {
    ui_->charcode->setText(
        toQString(glyphwright::retrieveChar(ui_->chartext->text().toStdU16String())));
}

}  // namespace glyphwright
