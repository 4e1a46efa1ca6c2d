# Shared part of the mingw-w64 cross builds; the including toolchain file sets
# CMAKE_SYSTEM_PROCESSOR and VARNEL_MINGW_TRIPLET first. Debian's posix-thread compilers: the
# conversion core runs std::thread and std::mutex, which its win32-thread ones lack (GCC 12).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VARNEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNEL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and DLL is one self-contained file: the C, C++ and thread runtimes are linked in,
# so that only DLLs that every Windows has are imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
