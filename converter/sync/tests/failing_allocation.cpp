#include "failing_allocation.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t failingSize = 0;
}  // namespace

namespace varnel::convert::testing {

void failNextAllocationOf(std::size_t size) noexcept {
    failingSize = size;
}

}  // namespace varnel::convert::testing

// A translation unit of their own, so that no caller sees the free() behind a new.
void* operator new(std::size_t size) {
    if (size != 0 && size == failingSize) {
        failingSize = 0;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
