// The processor time a benchmark program has used, for the lines it prints.
#pragma once

#include <sys/resource.h>

namespace varnel::bench {

/// Seconds of processor time, user and system, that `usage` (of getrusage) counts.
inline double processorSeconds(const rusage& usage) {
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace varnel::bench
