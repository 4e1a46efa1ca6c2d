// The window frmCharMaker: shows the two conversions and forwards every click to the core.
#pragma once

#include <memory>

#include <QWidget>

namespace Ui {
class frmCharMaker;
}

namespace glyphwright {

/// Makes the dialog font of the platform the application's font, with DejaVu Sans drawing it.
/// Call once after creating the QApplication and before creating a window.
void useDialogFont();

/// The one window of the program: fixed size, a close box only, centred on the screen when
/// shown, the keyboard focus in charID.
class CharMakerWindow : public QWidget {
    Q_OBJECT

public:
    explicit CharMakerWindow(QWidget* parent = nullptr);
    ~CharMakerWindow() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Make char: outPutCharID receives the character, or a modal message tells why not.
    void makeChar();
    // Retrieve char: charcode receives the code of the text in chartext or the no-match text.
    void retrieveChar();

    std::unique_ptr<Ui::frmCharMaker> ui_;
};

}  // namespace glyphwright
