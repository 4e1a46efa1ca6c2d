// The report of the Windows test programs: one "ok"/"FAIL" line per check and a closing
// summary line, which the test runner reads.
#pragma once

#include <cstdio>

namespace lexiform::com::testing {

/// Counts the checks of one run and prints each as it is made.
class CheckLog {
public:
    /// Records one check described by `what` (printf format and arguments).
    template <typename... Details>
    bool check(bool passed, const char* what, Details... details) {
        ++checks_;
        if (!passed) ++failures_;
        std::printf(passed ? "ok   " : "FAIL ");
        if constexpr (sizeof...(details) == 0) {
            std::fputs(what, stdout);
        } else {
            std::printf(what, details...);
        }
        std::printf("\n");
        return passed;
    }

    /// Prints "NAME: N checks, N failures"; the exit status: 0 only when checks ran and all passed.
    int finish(const char* name) const {
        std::printf("%s: %d checks, %d failures\n", name, checks_, failures_);
        return failures_ == 0 && checks_ > 0 ? 0 : 1;
    }

private:
    int checks_ = 0;
    int failures_ = 0;
};

}  // namespace lexiform::com::testing
