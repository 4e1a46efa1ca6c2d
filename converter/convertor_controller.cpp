#include "convertor_controller.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <exception>
#include <string>
#include <utility>

#include "conversion_run.hpp"
#include "frm_convertor.hpp"
#include "frm_process.hpp"
#include "settings/mod_mysql.hpp"
#include "start_paths.hpp"
#include "window_look.hpp"

namespace varnel::app {

namespace {

constexpr int kTimerInterval = 500;
constexpr int kEndedAfterRun = 0;
constexpr int kEndedWithoutRun = 1;

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// A modal box with an OK button. The text keeps its CR LF line breaks (a copy of the box and
/// assistive tools read it as it is); the box shows each as one line break.
void showMessage(QWidget* parent, QMessageBox::Icon icon, std::string_view title,
                 std::string_view text) {
    QMessageBox box(icon, toQString(title), toQString(text), QMessageBox::Ok, parent);
    box.exec();
}

/// The bar of the progress window as the run's progress sink, repainted after every item.
class ProgressBarSink final : public convert::ProgressSink {
public:
    explicit ProgressBarSink(QProgressBar& bar) : bar_(bar) {}

    double maximum() const override { return bar_.maximum(); }

    void setValue(float value) override {
        // A value outside the bar's range leaves the bar where it was.
        if (!(value >= static_cast<float>(bar_.minimum()) &&
              value <= static_cast<float>(bar_.maximum())))
            return;
        bar_.setValue(qRound(value));
        bar_.repaint();
        // The run holds the event loop: let paint and window-system events through, but no
        // user input, which could start a second run inside this one.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    QProgressBar& bar_;
};

}  // namespace

ConvertorController::ConvertorController(const QString& programFolder) {
    installConvertorFonts();
    main_ = std::make_unique<ConvertorWindow>();
    main_->installEventFilter(this);

    const StartPaths paths = defaultStartPaths(programFolder.toStdString());
    for (auto [box, path] : {std::pair{&main_->settingLoc(), &paths.settingsFile},
                             std::pair{&main_->inputLoc(), &paths.itemRoot}}) {
        box->setText(toQString(*path));
        box->setCursorPosition(0);  // a long path shows its beginning
    }

    timerDo_ = new QTimer(main_.get());
    timerDo_->setObjectName(QStringLiteral("timerDo"));
    timerDo_->setSingleShot(true);
    timerDo_->setInterval(kTimerInterval);
    timerDo_->setTimerType(Qt::PreciseTimer);
    connect(timerDo_, &QTimer::timeout, this, &ConvertorController::convert);
    connect(&main_->cmdConvert(), &QPushButton::clicked, this,
            &ConvertorController::checkAndHandOver);
}

ConvertorController::~ConvertorController() = default;

void ConvertorController::show() {
    centreOnScreen(*main_);
    main_->inputLoc().setFocus();
    main_->show();
}

bool ConvertorController::eventFilter(QObject* watched, QEvent* event) {
    if (refuseClose_ && event->type() == QEvent::Close) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ConvertorController::checkAndHandOver() {
    if (convert::countSubFolders(main_->inputLoc().text().toStdString()) < 1) {
        showMessage(main_.get(), QMessageBox::Information, kMainWindowCaption,
                    kNoSubFoldersMessage);
        return;
    }
    // The run is as good as started: a close from now on would end the program without it, or
    // behind its last box; only dismissing that box ends the program.
    refuseClose_ = true;
    main_->hide();
    timerDo_->start();
    if (!progress_) {
        progress_ = std::make_unique<ProgressWindow>();
        progress_->installEventFilter(this);
    }
    centreOnScreen(*progress_);
    progress_->show();
    progress_->convertProgress().setValue(0);
}

void ConvertorController::convert() {
    ProgressBarSink bar(progress_->convertProgress());
    int exitStatus = kEndedWithoutRun;
    try {
        const convert::RunSummary summary = convert::runConversion(
            main_->inputLoc().text().toStdString(), main_->settingLoc().text().toStdString(), bar);
        showMessage(progress_.get(),
                    summary.hasFailures() ? QMessageBox::Warning : QMessageBox::Information,
                    convert::kSummaryTitle, summary.text());
        exitStatus = kEndedAfterRun;
    } catch (const settings::DatabaseError& error) {
        showMessage(progress_.get(), QMessageBox::Information, settings::kConnectionFailureTitle,
                    settings::connectionFailureMessage(error));
    } catch (const std::exception& error) {
        // PreparationError names the folder and the reason; anything else is reported alike
        // rather than left to unwind through the event loop.
        showMessage(progress_.get(), QMessageBox::Critical, kProgramTitle,
                    std::string("The conversion could not be carried out.\r\n\r\n") + error.what());
    }
    QCoreApplication::exit(exitStatus);
}

}  // namespace varnel::app
