#include "convertor_controller.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <utility>

#include "frm_convertor.hpp"
#include "frm_process.hpp"
#include "items/start_paths.hpp"
#include "window_look.hpp"

namespace varnel::app {

namespace {

constexpr int kTimerInterval = 500;

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// A modal box with an OK button. The text keeps its CR LF line breaks (a copy of the box and
/// assistive tools read it as it is); the box shows each as one line break.
void showMessageBox(QWidget* parent, QMessageBox::Icon icon, std::string_view title,
                    std::string_view text) {
    QMessageBox box(icon, toQString(title), toQString(text), QMessageBox::Ok, parent);
    box.exec();
}

QMessageBox::Icon boxIcon(convert::BoxIcon icon) {
    switch (icon) {
        case convert::BoxIcon::warning:
            return QMessageBox::Warning;
        case convert::BoxIcon::error:
            return QMessageBox::Critical;
        case convert::BoxIcon::information:
            break;
    }
    return QMessageBox::Information;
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
    connect(timerDo_, &QTimer::timeout, this, [this] { flow_.timerTicked(); });
    connect(&main_->cmdConvert(), &QPushButton::clicked, this, [this] { flow_.convertClicked(); });
}

ConvertorController::~ConvertorController() = default;

void ConvertorController::show() {
    centreOnScreen(*main_);
    main_->inputLoc().setFocus();
    main_->show();
}

bool ConvertorController::eventFilter(QObject* watched, QEvent* event) {
    if (flow_.closeRefused() && event->type() == QEvent::Close) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

std::string ConvertorController::itemRootText() const {
    return main_->inputLoc().text().toStdString();
}

std::string ConvertorController::settingsPathText() const {
    return main_->settingLoc().text().toStdString();
}

void ConvertorController::hideMainWindow() {
    main_->hide();
}

void ConvertorController::setTimerEnabled(bool enabled) {
    if (enabled) {
        timerDo_->start();
    } else {
        timerDo_->stop();
    }
}

void ConvertorController::showProgressWindow() {
    if (!progress_) {
        progress_ = std::make_unique<ProgressWindow>();
        progress_->installEventFilter(this);
        progressBar_ = std::make_unique<ProgressBarSink>(progress_->convertProgress());
    }
    centreOnScreen(*progress_);
    progress_->show();
}

convert::ProgressSink& ConvertorController::progressBar() {
    return *progressBar_;
}

void ConvertorController::showMessage(convert::BoxIcon icon, std::string_view title,
                                      std::string_view text) {
    QWidget* owner = progress_ && progress_->isVisible() ? static_cast<QWidget*>(progress_.get())
                                                         : static_cast<QWidget*>(main_.get());
    showMessageBox(owner, boxIcon(icon), title, text);
}

void ConvertorController::endProgram(int status) {
    QCoreApplication::exit(status);
}

}  // namespace varnel::app
