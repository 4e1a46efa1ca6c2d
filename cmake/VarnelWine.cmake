# Tests of the Windows programs under Wine, run from the Linux build: the test programs are Linux
# programs (with the sandbox server, item trees and row checks of the other tests) that run the
# cross-built .exe files in a private Wine prefix.
#
#   varnel_discover_wine_tests(<gtest target> [DATABASE] [DISPLAY])
#       gtest_discover_tests() for <target> twice: as win64.<test> with the 64-bit programs and
#       as win32.<test> with the 32-bit ones (disabled on a host that runs no 32-bit code).
#       DATABASE adds the sandbox server; DISPLAY runs these tests one at a time (each opens its
#       own Xvfb display, but a prefix's window manager state is shared).
#
# Every test that needs the cross-built programs carries the label windows_programs, which the
# test preset `quick` leaves out.
#
# A test finds, in its environment: VARNEL_WINE (the loader), WINEPREFIX, WINEARCH,
# VARNEL_WINDOWS_BIN (the folder holding the .exe files of that bitness), VARNEL_WINDOWS_ARCH
# (win64 or win32); see tests/support/wine_program.hpp. A DATABASE test also finds
# VARNEL_HOST_ODBC_DRIVER: the host's MariaDB Connector/ODBC of that bitness, which Wine's
# odbc32 loads through the host's unixODBC.
include_guard(GLOBAL)
include(GoogleTest)
include(VarnelDatabase)

set(VARNEL_WINDOWS_BUILD_SCRIPT "${PROJECT_SOURCE_DIR}/scripts/build-windows")
set(VARNEL_WINE_PREFIX_SCRIPT "${PROJECT_SOURCE_DIR}/tests/support/wine-prefix")

execute_process(COMMAND /usr/lib/wine/wine --version
                RESULT_VARIABLE i386_wine_status OUTPUT_QUIET ERROR_QUIET)
if(i386_wine_status STREQUAL "0")
  set(VARNEL_HOST_RUNS_I386 ON CACHE INTERNAL "Whether 32-bit Wine starts on this host")
else()
  set(VARNEL_HOST_RUNS_I386 OFF CACHE INTERNAL "Whether 32-bit Wine starts on this host")
  message(STATUS "The 32-bit Windows programs' runs under Wine will not run, because this host's "
                 "kernel runs no 32-bit code")
endif()

# The Wine loader of `arch` (win64 or win32) into `variable`.
function(_varnel_wine_loader arch variable)
  if(arch STREQUAL win64)
    set(${variable} /usr/lib/wine/wine64 PARENT_SCOPE)
  else()
    set(${variable} /usr/lib/wine/wine PARENT_SCOPE)
  endif()
endfunction()

# Fixtures: windows_programs (both presets built by scripts/build-windows), wine_win64 and
# wine_win32 (a fresh prefix each, removed at the end).
function(_varnel_wine_fixtures)
  get_property(defined GLOBAL PROPERTY VARNEL_WINE_FIXTURES_DEFINED)
  if(defined)
    return()
  endif()
  set_property(GLOBAL PROPERTY VARNEL_WINE_FIXTURES_DEFINED TRUE)
  add_test(NAME windows_programs_build COMMAND ${VARNEL_WINDOWS_BUILD_SCRIPT} win64 win32)
  set_tests_properties(windows_programs_build PROPERTIES FIXTURES_SETUP windows_programs
                       TIMEOUT 1800 RESOURCE_LOCK windows_build LABELS windows_programs)
  foreach(arch win64 win32)
    _varnel_wine_loader(${arch} loader)
    set(prefix ${CMAKE_BINARY_DIR}/wine-${arch})
    set(environment "VARNEL_WINE=${loader};WINEPREFIX=${prefix};WINEARCH=${arch}")
    add_test(NAME wine_${arch}_setup COMMAND ${VARNEL_WINE_PREFIX_SCRIPT} setup)
    add_test(NAME wine_${arch}_cleanup COMMAND ${VARNEL_WINE_PREFIX_SCRIPT} cleanup)
    set_tests_properties(wine_${arch}_setup PROPERTIES FIXTURES_SETUP wine_${arch}
                         ENVIRONMENT "${environment}" TIMEOUT 300 LABELS windows_programs)
    set_tests_properties(wine_${arch}_cleanup PROPERTIES FIXTURES_CLEANUP wine_${arch}
                         ENVIRONMENT "${environment}" TIMEOUT 120 LABELS windows_programs)
    if(arch STREQUAL win32 AND NOT VARNEL_HOST_RUNS_I386)
      set_tests_properties(wine_${arch}_setup wine_${arch}_cleanup PROPERTIES DISABLED TRUE)
    endif()
  endforeach()
endfunction()

function(varnel_discover_wine_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "DATABASE;DISPLAY" "" "")
  _varnel_wine_fixtures()
  foreach(arch win64 win32)
    _varnel_wine_loader(${arch} loader)
    set(environment "VARNEL_WINE=${loader}" "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-${arch}"
        "WINEARCH=${arch}" "VARNEL_WINDOWS_ARCH=${arch}"
        "VARNEL_WINDOWS_BIN=${PROJECT_SOURCE_DIR}/build/${arch}/bin")
    set(fixtures "windows_programs;wine_${arch}")
    if(arg_DATABASE)
      _varnel_database_fixture()
      list(APPEND environment ${VARNEL_SANDBOX_ENVIRONMENT})
      list(APPEND fixtures mariadb)
      if(arch STREQUAL win64)
        set(host_odbc_driver /usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so)
      else()
        set(host_odbc_driver /usr/local/lib/i386-linux-gnu/odbc/libmaodbc.so)
      endif()
      list(APPEND environment "VARNEL_HOST_ODBC_DRIVER=${host_odbc_driver}")
      if(arch STREQUAL win32)
        # 32-bit Wine hands ODBC calls to the host's 32-bit driver manager, which needs the
        # 32-bit driver under the converter's driver name (unpacked by scripts/install-deps).
        set(odbc_i386 ${CMAKE_BINARY_DIR}/odbc-win32)
        file(WRITE ${odbc_i386}/odbcinst.ini
             "[MySQL ODBC 3.51 Driver]\nDescription=MariaDB Connector/ODBC (32-bit)\n"
             "Driver=${host_odbc_driver}\n")
        list(APPEND environment "ODBCSYSINI=${odbc_i386}")
      endif()
    endif()
    set(properties "")
    if(arg_DISPLAY)
      set(properties "RESOURCE_LOCK wine_display")
    endif()
    if(arch STREQUAL win32 AND NOT VARNEL_HOST_RUNS_I386)
      string(APPEND properties " DISABLED TRUE")
    endif()
    set(list_name ${target}_${arch}_tests)
    gtest_discover_tests(${target} TEST_PREFIX ${arch}. TEST_LIST ${list_name}
                         DISCOVERY_TIMEOUT 60)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_${arch}_wine.cmake")
    file(WRITE "${script}"
         "if(NOT \"\${${list_name}}\" STREQUAL \"\")\n"
         "  set_tests_properties(\${${list_name}} PROPERTIES FIXTURES_REQUIRED \"${fixtures}\"\n"
         "                       ENVIRONMENT \"${environment}\" LABELS windows_programs ${properties})\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endforeach()
endfunction()

# varnel_add_windows_file_test(<name> COMMAND <command>...)
#   A test of the built Windows files (either bitness), run after both presets are built, with
#   64-bit Wine and its prefix at hand (VARNEL_WINE, WINEPREFIX) for a checker program.
function(varnel_add_windows_file_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND")
  _varnel_wine_fixtures()
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "windows_programs;wine_win64"
    LABELS windows_programs
    ENVIRONMENT "VARNEL_WINE=/usr/lib/wine/wine64;WINEPREFIX=${CMAKE_BINARY_DIR}/wine-win64;WINEARCH=win64")
endfunction()
