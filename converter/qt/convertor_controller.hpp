// What the converter's windows do: start-up paths, the convert button, the run and the end.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string_view>

#include "run/conversion_run.hpp"

class QTimer;

namespace varnel::app {

class ConvertorWindow;
class ProgressWindow;

/// The program's title, shown on boxes that have no title of their own.
inline constexpr std::string_view kProgramTitle = "VarnelProject V4 - Converter";
/// The convert button's answer when the root folder has no sub-folder (or cannot be opened).
inline constexpr std::string_view kNoSubFoldersMessage = convert::kNoSubFoldersMessage;
inline constexpr std::string_view kMainWindowCaption =
    "VarnelProject V4 - Furniture template converter";

/// Owns both windows and the timer timerDo. One conversion per instance: when the run (or its
/// connection) has ended and its box is dismissed, it ends the event loop with
/// QCoreApplication::exit — 0 after a run, non-zero when the run could not take place.
class ConvertorController : public QObject {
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
    void checkAndHandOver();
    void convert();

    std::unique_ptr<ConvertorWindow> main_;
    std::unique_ptr<ProgressWindow> progress_;
    QTimer* timerDo_;  // owned by the main window
    bool refuseClose_ = false;
};

}  // namespace varnel::app
