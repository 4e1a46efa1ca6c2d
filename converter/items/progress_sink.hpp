// Where a job reports its progress: the progress window's bar, or the terminal's line.
#pragma once

#include <cstdint>
#include <string_view>

namespace varnel::convert {

/// Where the run reports its progress (the progress window's bar).
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual double maximum() const = 0;
    virtual void setValue(float value) = 0;
    /// Called with setValue: `done` of `total` items are dealt with.
    virtual void itemsDone(std::int64_t done, std::int64_t total) { (void)done, (void)total; }
    /// Called before a step that comes before the first item (listing, connecting), with a few
    /// words saying what it does.
    virtual void stage(std::string_view what) { (void)what; }
};

}  // namespace varnel::convert
