// VarnelConvertor: adds the server's buy_furni items to the MySQL table furniture_template.
#include <QApplication>
#include <QIcon>

#include "convertor_controller.hpp"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VarnelConvertor"));
    QApplication::setApplicationVersion(QStringLiteral("1.05"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/convertor/icon.png")));

    varnel::app::ConvertorController controller(QCoreApplication::applicationDirPath());
    controller.show();
    return QApplication::exec();
}
