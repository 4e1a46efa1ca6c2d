// Progress of a run on standard error: a self-updating line on a terminal, or plain lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>

#include "command_line.hpp"
#include "run/conversion_run.hpp"

namespace varnel::convert::cli {

enum class ProgressStyle {
    none,   // nothing while the run goes on
    line,   // one line redrawn in place (a terminal)
    plain,  // a line of its own at every whole percent of the items
};

/// The style for `options` when standard error is (or is not) a terminal.
ProgressStyle chooseProgressStyle(const CommandOptions& options, bool stderrIsTerminal);

/// Where a run stands: `done` of `total` items; `timedItems` of them took `timedSeconds`, which
/// gives the rate (0 seconds: not known yet).
struct ProgressFigures {
    std::int64_t done = 0;
    std::int64_t total = 0;
    std::int64_t timedItems = 0;
    double timedSeconds = 0.0;
};

/// The self-updating line, at most `width` characters (any length for 0): done/total, a bar, the
/// percentage, items per second and the time left; fields that do not fit are left out whole,
/// the bar first, then the rate, the time left and the percentage.
std::string progressLine(const ProgressFigures& figures, int width);

/// One plain progress line (without its line break).
std::string plainProgressLine(const ProgressFigures& figures);

/// A ProgressSink that draws the progress on `out` in `style`.
class TerminalProgress : public ProgressSink {
public:
    /// Seconds on a steady clock.
    using Clock = std::function<double()>;
    static double steadySeconds();

    TerminalProgress(ProgressStyle style, std::ostream& out, int width,
                     Clock clock = &TerminalProgress::steadySeconds);
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;
    /// Calls finish().
    ~TerminalProgress() override;

    double maximum() const override { return 100.0; }
    void setValue(float) override {}
    /// On the self-updating line only: what the run does before its first item.
    void stage(std::string_view what) override;
    /// Draws the progress; the rate is that of the items done over the last second or more.
    void itemsDone(std::int64_t done, std::int64_t total) override;

    /// Erases the self-updating line, so that what follows starts on a clean line.
    void finish();

private:
    ProgressFigures figuresAt(double now, std::int64_t done, std::int64_t total);

    ProgressStyle style_;
    std::ostream& out_;
    int width_;
    Clock clock_;
    struct Report {
        double time;
        std::int64_t done;
    };
    // Every report from the one the rate is timed from on, oldest first. The first report is
    // the earliest start, so that listing the folder and connecting do not count.
    std::deque<Report> reports_;
    std::size_t settled_ = 0;        // reports_[0, settled_) are old enough to time the rate by
    double lastDrawn_ = -1.0;        // clock of the last redraw of the line
    std::int64_t lastPercent_ = -1;  // last percentage printed as a plain line
    bool lineShown_ = false;
};

}  // namespace varnel::convert::cli
