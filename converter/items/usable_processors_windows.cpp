#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

#include "usable_processors.hpp"

namespace varnel::convert {

unsigned usableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
    // A process spread over several processor groups has no single mask.
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? machine : 1;
}

}  // namespace varnel::convert
