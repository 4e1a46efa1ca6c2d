// The conversion run: every item folder under the root into furniture_template.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnel::convert {

/// Where the run reports its progress (the progress window's bar).
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual double maximum() const = 0;
    virtual void setValue(float value) = 0;
};

/// The counts of one run and the summary text shown at its end.
struct RunSummary {
    std::int64_t added = 0;
    std::int64_t skipped = 0;
    std::int64_t failed = 0;
    std::int64_t total = 0;
    std::string firstError;  // the driver's message of the first refused insert

    bool hasFailures() const noexcept { return failed > 0; }
    std::string text() const;
};
inline constexpr std::string_view kSummaryTitle = "VarnelProject V4 - Furni template converter";

/// The root folder could not be listed; what() names the folder and the system's reason.
class PreparationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Number of immediate sub-folders of `rootText`; 0 when it names no folder.
std::int64_t countSubFolders(const std::string& rootText);

/// Converts every item folder below `rootText` with the database named by the settings file.
/// Throws PreparationError, or settings::DatabaseError when the connection cannot be opened.
/// `progress` is called on the calling thread only, once per item.
RunSummary runConversion(const std::string& rootText, const std::string& settingsPath,
                         ProgressSink& progress);

}  // namespace varnel::convert
