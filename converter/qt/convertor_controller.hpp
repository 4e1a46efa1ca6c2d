// What the converter's windows do: start-up paths, the convert button, the run and the end.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <string_view>

#include "run/convertor_flow.hpp"

class QTimer;

namespace varnel::app {

class ConvertorWindow;
class ProgressWindow;

using convert::kMainWindowCaption;
using convert::kNoSubFoldersMessage;
using convert::kProgramTitle;

/// Owns both windows and the timer timerDo, and forwards their events to the converter's flow.
/// One conversion per instance: when the run (or its connection) has ended and its box is
/// dismissed, it ends the event loop with QCoreApplication::exit — 0 after a run, non-zero when
/// the run could not take place.
class ConvertorController : public QObject, private convert::ConvertorView {
public:
    /// Creates frmConvertor, filled with the default paths below `programFolder`.
    explicit ConvertorController(const QString& programFolder);
    ~ConvertorController() override;

    /// Shows the main window in the centre of the screen with the focus in inputLoc.
    void show();

    ConvertorWindow& mainWindow() const noexcept { return *main_; }
    /// The progress window; null until the convert button hands over.
    ProgressWindow* progressWindow() const noexcept { return progress_.get(); }

protected:
    /// Refuses every close of either window from the hand-over until the run's last box.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string itemRootText() const override;
    std::string settingsPathText() const override;
    void hideMainWindow() override;
    void setTimerEnabled(bool enabled) override;
    void showProgressWindow() override;
    convert::ProgressSink& progressBar() override;
    void showMessage(convert::BoxIcon icon, std::string_view title, std::string_view text) override;
    void endProgram(int status) override;

    convert::ConvertorFlow flow_{*this};
    std::unique_ptr<ConvertorWindow> main_;
    std::unique_ptr<ProgressWindow> progress_;
    std::unique_ptr<convert::ProgressSink> progressBar_;
    QTimer* timerDo_;  // owned by the main window
};

}  // namespace varnel::app
