// An allocation that fails on request: an unexpected error where the code under test allocates.
// Linking failing_allocation.cpp replaces the program's operator new.
#pragma once

#include <cstddef>

namespace varnel::convert::testing {

/// The next allocation of exactly `size` bytes on the calling thread throws std::bad_alloc;
/// 0 disarms it.
void failNextAllocationOf(std::size_t size) noexcept;

}  // namespace varnel::convert::testing
