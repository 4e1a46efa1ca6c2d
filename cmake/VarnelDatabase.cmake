# Tests that need a database server get a private MariaDB sandbox (scripts/mariadb-sandbox),
# started once per ctest run by the shared CTest fixture `mariadb` and stopped after the last
# test that needs it. The tests find the server through MARIADB_SANDBOX_DIR (see
# tests/support/sandbox.hpp) and the ODBC driver registration through ODBCSYSINI.
#
#   varnel_requires_database(<test>...)
#       Tests made with add_test() need the sandbox.
#   varnel_discover_database_tests(<gtest target> [ENVIRONMENT <VAR=value>...])
#       gtest_discover_tests() for <target>, every discovered test needing the sandbox, with
#       the extra environment given (e.g. LSAN_OPTIONS).
include_guard(GLOBAL)
include(GoogleTest)

set(VARNEL_SANDBOX_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/../scripts/mariadb-sandbox")
cmake_path(NORMAL_PATH VARNEL_SANDBOX_SCRIPT)
set(VARNEL_SANDBOX_SCRIPT "${VARNEL_SANDBOX_SCRIPT}" CACHE INTERNAL "")
set(VARNEL_SANDBOX_DIR "${CMAKE_BINARY_DIR}/mariadb-sandbox" CACHE INTERNAL "")
set(VARNEL_SANDBOX_ENVIRONMENT "MARIADB_SANDBOX_DIR=${VARNEL_SANDBOX_DIR};ODBCSYSINI=${VARNEL_SANDBOX_DIR}"
    CACHE INTERNAL "")

if(NOT TARGET varnel_test_sandbox)
  add_subdirectory("${CMAKE_CURRENT_LIST_DIR}/../tests/support" "${CMAKE_BINARY_DIR}/tests/support")
endif()

# The fixture's start and stop tests, added once per build tree.
function(_varnel_database_fixture)
  get_property(defined GLOBAL PROPERTY VARNEL_DATABASE_FIXTURE_DEFINED)
  if(defined)
    return()
  endif()
  set_property(GLOBAL PROPERTY VARNEL_DATABASE_FIXTURE_DEFINED TRUE)
  add_test(NAME mariadb_sandbox_start COMMAND "${VARNEL_SANDBOX_SCRIPT}" start)
  add_test(NAME mariadb_sandbox_stop COMMAND "${VARNEL_SANDBOX_SCRIPT}" stop)
  set_tests_properties(mariadb_sandbox_start PROPERTIES FIXTURES_SETUP mariadb
                       ENVIRONMENT "MARIADB_SANDBOX_DIR=${VARNEL_SANDBOX_DIR}" TIMEOUT 120)
  set_tests_properties(mariadb_sandbox_stop PROPERTIES FIXTURES_CLEANUP mariadb
                       ENVIRONMENT "MARIADB_SANDBOX_DIR=${VARNEL_SANDBOX_DIR}" TIMEOUT 120)
endfunction()

function(varnel_requires_database)
  _varnel_database_fixture()
  foreach(test IN LISTS ARGN)
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED mariadb)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${VARNEL_SANDBOX_ENVIRONMENT})
  endforeach()
endfunction()

function(varnel_discover_database_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT")
  _varnel_database_fixture()
  # Discovered tests exist only when ctest reads the generated test list, so their properties
  # are set by a script that ctest includes behind that list.
  gtest_discover_tests(${target} TEST_LIST ${target}_tests DISCOVERY_TIMEOUT 60)
  set(environment ${VARNEL_SANDBOX_ENVIRONMENT} ${arg_ENVIRONMENT})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_database.cmake")
  file(WRITE "${script}"
       "if(NOT \"\${${target}_tests}\" STREQUAL \"\")\n"
       "  set_tests_properties(\${${target}_tests} PROPERTIES FIXTURES_REQUIRED mariadb\n"
       "                       ENVIRONMENT \"${environment}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
