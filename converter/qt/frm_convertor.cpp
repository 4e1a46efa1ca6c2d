/*
 * Builds the form and fixes its frame; the accessors lend widgets that live only as long as the
 * window.
 */
#include "frm_convertor.hpp"

#include "ui_frm_convertor.h"
#include "window_look.hpp"

namespace varnel::app {

ConvertorWindow::ConvertorWindow() : ui_(std::make_unique<Ui::frmConvertor>()) {
    ui_->setupUi(this);
    fixWindowFrame(*this);
}

// Defined here because unique_ptr needs the complete Ui::frmConvertor.
ConvertorWindow::~ConvertorWindow() = default;

QLineEdit& ConvertorWindow::settingLoc() const {
    return *ui_->settingLoc;
}
QLineEdit& ConvertorWindow::inputLoc() const {
    return *ui_->inputLoc;
}
QPushButton& ConvertorWindow::cmdConvert() const {
    return *ui_->cmdConvert;
}

}  // namespace varnel::app
