#include "convertor_flow.hpp"

#include <exception>
#include <string>

#include "settings/mod_mysql.hpp"

namespace varnel::convert {

namespace {
constexpr int kEndedAfterRun = 0;
constexpr int kEndedWithoutRun = 1;
}  // namespace

void ConvertorFlow::convertClicked() {
    if (runStarted_) return;
    if (convert::countSubFolders(view_.itemRootText()) < 1) {
        view_.showMessage(BoxIcon::information, kMainWindowCaption, kNoSubFoldersMessage);
        return;
    }
    // The run is as good as started: a close from now on would end the program without it, or
    // behind its last box; only dismissing that box ends the program.
    runStarted_ = true;
    runPending_ = true;
    view_.hideMainWindow();
    view_.setTimerEnabled(true);
    view_.showProgressWindow();
    view_.progressBar().setValue(0);
}

void ConvertorFlow::timerTicked() {
    view_.setTimerEnabled(false);
    if (!runPending_) return;  // a tick left over after the run
    runPending_ = false;
    int exitStatus = kEndedWithoutRun;
    try {
        const RunSummary summary =
            runConversion(view_.itemRootText(), view_.settingsPathText(), view_.progressBar());
        view_.showMessage(summary.hasFailures() ? BoxIcon::warning : BoxIcon::information,
                          kSummaryTitle, summary.text());
        exitStatus = kEndedAfterRun;
    } catch (const settings::DatabaseError& error) {
        view_.showMessage(BoxIcon::information, settings::kConnectionFailureTitle,
                          settings::connectionFailureMessage(error));
    } catch (const std::exception& error) {
        // The root folder could not be listed (it went away after the check), or worse.
        view_.showMessage(
            BoxIcon::error, kProgramTitle,
            std::string("The conversion could not be carried out.\r\n\r\n") + error.what());
    }
    view_.endProgram(exitStatus);
}

}  // namespace varnel::convert
