/*
 * Builds the progress form, fixes its frame and lends out its bar, which lives as long as the
 * window.
 */
#include "frm_process.hpp"

#include "ui_frm_process.h"
#include "window_look.hpp"

namespace varnel::app {

ProgressWindow::ProgressWindow() : ui_(std::make_unique<Ui::frmProcess>()) {
    ui_->setupUi(this);
    fixWindowFrame(*this);
}

ProgressWindow::~ProgressWindow() = default;

QProgressBar& ProgressWindow::convertProgress() const {
    return *ui_->convertProgress;
}

}  // namespace varnel::app
