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

# varnel_windows_program(<target> TITLE <product name> VERSION <x.yy> DESCRIPTION <text>
#                        ICON <png> [RESOURCES <rc file>...])
# Gives the program <target> its resources: the icon (made from the PNG), the manifest (common
# controls 6, asInvoker, per-monitor dpi awareness) and the version block; further resource
# scripts (dialogs, strings) are included after them. Its .exe goes to ${CMAKE_BINARY_DIR}/bin.
function(varnel_windows_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TITLE;VERSION;DESCRIPTION;ICON" "RESOURCES")
  enable_language(RC)
  find_program(VARNEL_IMAGEMAGICK convert REQUIRED)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  file(MAKE_DIRECTORY ${folder})
  set(VARNEL_RESOURCE_NAME ${target})
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(output_name)
    set(VARNEL_RESOURCE_NAME ${output_name})
  endif()
  set(VARNEL_RESOURCE_FILE ${VARNEL_RESOURCE_NAME}.exe)
  set(VARNEL_RESOURCE_TITLE "${arg_TITLE}")
  set(VARNEL_RESOURCE_DESCRIPTION "${arg_DESCRIPTION}")
  set(VARNEL_RESOURCE_VERSION "${arg_VERSION}")
  # "1.05" is version 1.5 in the numeric fields, as the old version scheme counted.
  string(REPLACE "." ";" parts "${arg_VERSION}")
  list(GET parts 0 major)
  list(GET parts 1 minor)
  math(EXPR minor "${minor}")
  set(VARNEL_RESOURCE_VERSION_COMMAS "${major},${minor},0,0")
  set(VARNEL_RESOURCE_VERSION_DOTTED "${major}.${minor}.0.0")
  set(VARNEL_RESOURCE_ICON ${folder}/${target}.ico)
  set(VARNEL_RESOURCE_MANIFEST ${folder}/${target}.manifest)
  set(VARNEL_RESOURCE_EXTRA "")
  foreach(script ${arg_RESOURCES})
    get_filename_component(script ${script} ABSOLUTE)
    string(APPEND VARNEL_RESOURCE_EXTRA "#include \"${script}\"\n")
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest ${VARNEL_RESOURCE_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${folder}/${target}.rc @ONLY)
  get_filename_component(icon_png ${arg_ICON} ABSOLUTE)
  add_custom_command(OUTPUT ${VARNEL_RESOURCE_ICON}
    COMMAND ${VARNEL_IMAGEMAGICK} ${icon_png} -define icon:auto-resize=64,48,32,16
            ${VARNEL_RESOURCE_ICON}
    DEPENDS ${icon_png}
    COMMENT "Making the icon of ${VARNEL_RESOURCE_FILE}")
  set_source_files_properties(${folder}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${VARNEL_RESOURCE_ICON};${VARNEL_RESOURCE_MANIFEST};${arg_RESOURCES}")
  target_sources(${target} PRIVATE ${folder}/${target}.rc ${VARNEL_RESOURCE_ICON})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  varnel_windows_target(${target})
endfunction()

# varnel_wine_gtest(<target>)
# Runs the GoogleTest program <target> of this build under Wine as one test of this build's own
# CTest, in a private prefix made for the run (fixture wine_tests). On a host that runs no 32-bit
# code the 32-bit build's runs are disabled, which CTest counts as not run.
function(varnel_wine_gtest target)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(loader /usr/lib/wine/wine64)
    set(arch win64)
  else()
    set(loader /usr/lib/wine/wine)
    set(arch win32)
  endif()
  get_property(runs_i386 GLOBAL PROPERTY VARNEL_WINE_TESTS_RUN_I386 SET)
  if(NOT runs_i386)
    execute_process(COMMAND /usr/lib/wine/wine --version
                    RESULT_VARIABLE i386_wine_status OUTPUT_QUIET ERROR_QUIET)
    if(i386_wine_status STREQUAL "0")
      set_property(GLOBAL PROPERTY VARNEL_WINE_TESTS_RUN_I386 ON)
    else()
      set_property(GLOBAL PROPERTY VARNEL_WINE_TESTS_RUN_I386 OFF)
    endif()
  endif()
  get_property(host_runs_i386 GLOBAL PROPERTY VARNEL_WINE_TESTS_RUN_I386)
  set(disabled OFF)
  if(arch STREQUAL win32 AND NOT host_runs_i386)
    set(disabled ON)
  endif()
  # The host's UTF-8 locale: file names reach the host in UTF-8, and Wine takes the C locale for
  # English, whose ANSI code page is Windows-1252.
  set(environment "VARNEL_WINE=${loader};WINEPREFIX=${CMAKE_BINARY_DIR}/wine-tests;WINEARCH=${arch}"
      "WINEDEBUG=-all;LC_ALL=C.UTF-8;LANG=C.UTF-8")
  get_property(fixture_defined GLOBAL PROPERTY VARNEL_WINE_TESTS_FIXTURE SET)
  if(NOT fixture_defined)
    set_property(GLOBAL PROPERTY VARNEL_WINE_TESTS_FIXTURE ON)
    set(prefix_script ${PROJECT_SOURCE_DIR}/tests/support/wine-prefix)
    add_test(NAME wine_tests_setup COMMAND ${prefix_script} setup)
    add_test(NAME wine_tests_cleanup COMMAND ${prefix_script} cleanup)
    set_tests_properties(wine_tests_setup PROPERTIES FIXTURES_SETUP wine_tests
                         ENVIRONMENT "${environment}" TIMEOUT 300 DISABLED ${disabled})
    set_tests_properties(wine_tests_cleanup PROPERTIES FIXTURES_CLEANUP wine_tests
                         ENVIRONMENT "${environment}" TIMEOUT 120 DISABLED ${disabled})
  endif()
  add_test(NAME ${target} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/wine-run $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine_tests
                       ENVIRONMENT "${environment}" TIMEOUT 300 DISABLED ${disabled})
endfunction()
