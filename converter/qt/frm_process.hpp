// The progress window frmProcess, laid out in frm_process.ui.
#pragma once

#include <QWidget>
#include <memory>

class QProgressBar;
namespace Ui {
class frmProcess;
}

namespace varnel::app {

/// The "Converting..." label and the bar convertProgress (0 to 1500); fixed size with a close
/// box only. Holds no behaviour.
class ProgressWindow : public QWidget {
public:
    ProgressWindow();
    ~ProgressWindow() override;

    QProgressBar& convertProgress() const;

private:
    std::unique_ptr<Ui::frmProcess> ui_;
};

}  // namespace varnel::app
