#include "terminal_progress.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace varnel::convert::cli {
namespace {

// A redraw of the line costs a write to the terminal; ten a second look smooth enough.
constexpr double kRedrawInterval = 0.1;

// A batch's items are reported together at its end, so a rate between two reports of one batch,
// or from a batch reported in part, says nothing. The rate is timed between reports at least
// kRateWindow apart, which spans whole batches (about a tenth of a second each), and only up to
// reports kSettle old, by when the batch they belong to has been reported whole.
constexpr double kRateWindow = 1.0;
constexpr double kSettle = 0.05;

std::int64_t percentOf(const ProgressFigures& figures) {
    return figures.total > 0 ? figures.done * 100 / figures.total : 100;
}

// Items per second so far; 0 while nothing can be said yet.
double itemsPerSecond(const ProgressFigures& figures) {
    return figures.timedSeconds > 0.0 && figures.timedItems > 0
               ? static_cast<double>(figures.timedItems) / figures.timedSeconds
               : 0.0;
}

// "m:ss" or "h:mm:ss" for the time the remaining items take at the present rate; "--:--"
// while the rate is unknown and items are left.
std::string timeLeft(const ProgressFigures& figures) {
    const double rate = itemsPerSecond(figures);
    const std::int64_t left = figures.total - figures.done;
    if (left > 0 && rate <= 0.0) return "--:--";
    const auto seconds =
        left > 0 ? static_cast<std::int64_t>(std::ceil(static_cast<double>(left) / rate)) : 0;
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

std::string rateText(const ProgressFigures& figures) {
    const double rate = itemsPerSecond(figures);
    return (rate > 0.0 ? std::to_string(std::llround(rate)) : "--") + " items/s";
}

}  // namespace

ProgressStyle chooseProgressStyle(const CommandOptions& options, bool stderrIsTerminal) {
    if (options.quiet) return ProgressStyle::none;
    if (options.plainProgress) return ProgressStyle::plain;
    return stderrIsTerminal ? ProgressStyle::line : ProgressStyle::none;
}

std::string progressLine(const ProgressFigures& figures, int width) {
    const std::string counts = std::to_string(figures.done) + "/" + std::to_string(figures.total);
    std::string percent = std::to_string(percentOf(figures)) + "%";
    percent.insert(0, 4 - std::min<std::size_t>(percent.size(), 4), ' ');
    const std::string rate = "  " + rateText(figures);
    const std::string left = "  " + timeLeft(figures) + " left";
    // The bar takes what the figures leave of the width, between 10 and 40 characters. Where
    // that does not fit, whole fields go, the least telling first: the bar, then the rate, then
    // the time left, then the percentage; a field is never cut.
    const auto fits = [width](std::size_t length) {
        return width <= 0 || length <= static_cast<std::size_t>(width);
    };
    const std::size_t figuresLength =
        counts.size() + 1 + percent.size() + rate.size() + left.size();
    const int barWidth = std::min(40, width - static_cast<int>(figuresLength) - 3);  // " [", "]"
    if (width <= 0 || barWidth >= 10) {
        const int bar = width <= 0 ? 40 : barWidth;
        const auto filled = static_cast<int>(
            figures.total > 0 ? static_cast<double>(bar) * static_cast<double>(figures.done) /
                                    static_cast<double>(figures.total)
                              : bar);
        return counts + " [" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(bar - filled), '.') + "] " + percent + rate +
               left;
    }
    for (const std::string& line :
         {counts + " " + percent + rate + left, counts + " " + percent + left,
          counts + " " + percent, counts}) {
        if (fits(line.size())) return line;
    }
    return {};
}

std::string plainProgressLine(const ProgressFigures& figures) {
    return "varnel-convert: " + std::to_string(figures.done) + " of " +
           std::to_string(figures.total) + " items (" + std::to_string(percentOf(figures)) +
           "%), " + rateText(figures) + ", " + timeLeft(figures) + " left";
}

double TerminalProgress::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TerminalProgress::TerminalProgress(ProgressStyle style, std::ostream& out, int width, Clock clock)
    : style_(style), out_(out), width_(width), clock_(std::move(clock)) {}

TerminalProgress::~TerminalProgress() {
    finish();
}

void TerminalProgress::stage(std::string_view what) {
    // Plain lines are for the items alone, which scripts may read; the stages show on the line.
    if (style_ != ProgressStyle::line) return;
    std::string line = "varnel-convert: " + std::string(what) + "...";
    if (width_ > 1 && line.size() > static_cast<std::size_t>(width_ - 1))
        line.resize(static_cast<std::size_t>(width_ - 1));
    out_ << '\r' << line << "\x1b[K" << std::flush;
    lineShown_ = true;
}

void TerminalProgress::itemsDone(std::int64_t done, std::int64_t total) {
    if (style_ == ProgressStyle::none) return;
    const double now = clock_();
    const ProgressFigures figures = figuresAt(now, done, total);
    if (style_ == ProgressStyle::plain) {
        const std::int64_t percent = percentOf(figures);
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        out_ << plainProgressLine(figures) << '\n' << std::flush;
        return;
    }
    if (done < total && lastDrawn_ >= 0.0 && now - lastDrawn_ < kRedrawInterval) return;
    lastDrawn_ = now;
    // The line is written whole, then cleared to its end, so a shorter line leaves no rest. It
    // keeps off the last column, where some terminals wrap at once.
    out_ << '\r' << progressLine(figures, width_ - 1) << "\x1b[K" << std::flush;
    lineShown_ = true;
}

ProgressFigures TerminalProgress::figuresAt(double now, std::int64_t done, std::int64_t total) {
    reports_.push_back({now, done});
    while (settled_ < reports_.size() && reports_[settled_].time <= now - kSettle) ++settled_;
    if (settled_ == 0) return {done, total, 0, 0.0};
    const Report last = reports_[settled_ - 1];
    // The rate runs from the latest report a window before `last`; older ones are not needed.
    while (settled_ > 1 && reports_[1].time <= last.time - kRateWindow) {
        reports_.pop_front();
        --settled_;
    }
    const Report& from = reports_.front();
    if (last.time - from.time < kRateWindow) return {done, total, 0, 0.0};
    return {done, total, last.done - from.done, last.time - from.time};
}

void TerminalProgress::finish() {
    if (!lineShown_) return;
    lineShown_ = false;
    out_ << "\r\x1b[K" << std::flush;
}

}  // namespace varnel::convert::cli
