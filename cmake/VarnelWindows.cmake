# What the Windows (mingw-w64) build needs beyond the toolchain file.

# GoogleTest for the Windows test programs, built from Debian's sources with this compiler.
if(VARNEL_BUILD_TESTS)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
endif()

# CLI11 and nlohmann/json are header-only and portable: the host's copies, staged in a folder of
# their own so that no other host header can reach the cross compiler.
set(varnel_host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(folder CLI nlohmann)
  if(NOT EXISTS ${varnel_host_headers}/${folder})
    file(COPY /usr/include/${folder} DESTINATION ${varnel_host_headers})
  endif()
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${varnel_host_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${varnel_host_headers})

# The Win32 settings of the programs' own code: Unicode entry points (the W functions), no
# min/max macros, the API of Windows 10 (per-monitor dpi awareness).
function(varnel_windows_target target)
  target_compile_definitions(${target} PRIVATE UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00)
endfunction()
