// Process-wide state of Lexiform.dll: its module handle and what keeps it loaded.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace lexiform::com {

/// The handle of Lexiform.dll itself, set when the library is loaded.
inline HMODULE serverModule = nullptr;
/// Live LexiformObject instances; the library must stay loaded while any exists.
inline std::atomic<long> liveObjects{0};
/// Locks taken through IClassFactory::LockServer.
inline std::atomic<long> serverLocks{0};

/// Full path of Lexiform.dll; throws std::bad_alloc when out of memory.
std::wstring serverModulePath();

}  // namespace lexiform::com
