// Glyphwright: turns a character code into its character and a character into its code.
#include <QApplication>

#include "char_maker_window.hpp"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Glyphwright"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));
    glyphwright::useDialogFont();

    glyphwright::CharMakerWindow window;
    window.show();
    return QApplication::exec();
}
