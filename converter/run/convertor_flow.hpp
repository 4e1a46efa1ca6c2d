// What the converter's windows do, apart from the windows themselves: the convert button's
// check, the hand-over to the run, the run and the end. Both window toolkits only forward to it.
#pragma once

#include <string>
#include <string_view>

#include "conversion_run.hpp"

namespace varnel::convert {

/// The program's title, shown on boxes that have no title of their own.
inline constexpr std::string_view kProgramTitle = "VarnelProject V4 - Converter";
/// The main window's caption, also the title of the convert button's box.
inline constexpr std::string_view kMainWindowCaption =
    "VarnelProject V4 - Furniture template converter";

/// The icon of a message box.
enum class BoxIcon { information, warning, error };

/// What the flow needs of the two windows (all texts UTF-8).
class ConvertorView {
public:
    virtual ~ConvertorView() = default;
    /// The current text of inputLoc (the item folder root) and of settingLoc.
    virtual std::string itemRootText() const = 0;
    virtual std::string settingsPathText() const = 0;
    virtual void hideMainWindow() = 0;
    /// Arms timerDo (first tick after its interval) or disarms it.
    virtual void setTimerEnabled(bool enabled) = 0;
    /// Creates the progress window on first use and shows it, centred, without making it modal.
    virtual void showProgressWindow() = 0;
    /// The progress window's bar; only after showProgressWindow().
    virtual ProgressSink& progressBar() = 0;
    /// A modal box with an OK button, owned by the window that is shown.
    virtual void showMessage(BoxIcon icon, std::string_view title, std::string_view text) = 0;
    /// Leaves the event loop; the program then ends with `status`.
    virtual void endProgram(int status) = 0;
};

/// One conversion per instance, driven by the windows' events.
class ConvertorFlow {
public:
    explicit ConvertorFlow(ConvertorView& view) : view_(view) {}

    /// Click on cmdConvert: the root's check, then the hand-over (or the box, and nothing else).
    void convertClicked();
    /// Tick of timerDo: the whole run, its last box and the end of the program.
    void timerTicked();
    /// Whether a close of either window is refused now: from the hand-over on, so that only
    /// dismissing the run's last box ends the program (a close behind the box would cut it short).
    bool closeRefused() const noexcept { return runStarted_; }

private:
    ConvertorView& view_;
    bool runStarted_ = false;
    bool runPending_ = false;  // handed over, the run not yet begun
};

}  // namespace varnel::convert
