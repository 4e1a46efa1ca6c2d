// The main window frmConvertor, laid out in frm_convertor.ui.
#pragma once

#include <QWidget>
#include <memory>

class QLineEdit;
class QPushButton;
namespace Ui {
class frmConvertor;
}

namespace varnel::app {

/// The two paths and the convert button; fixed size with a close box only. Holds no behaviour:
/// ConvertorController fills and reads it.
class ConvertorWindow : public QWidget {
public:
    ConvertorWindow();
    ~ConvertorWindow() override;

    QLineEdit& settingLoc() const;
    QLineEdit& inputLoc() const;
    QPushButton& cmdConvert() const;

private:
    std::unique_ptr<Ui::frmConvertor> ui_;
};

}  // namespace varnel::app
