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
#
# Tests of the run against a Galera cluster share one three-node cluster (scripts/galera-sandbox),
# started by the fixture `galera` and found through GALERA_SANDBOX_DIR. They kill and restart its
# nodes, so they run one at a time (resource lock `galera`).
#
#   varnel_discover_galera_tests(<gtest target> [ENVIRONMENT <VAR=value>...])
#       As varnel_discover_database_tests, for the cluster.
include_guard(GLOBAL)
include(GoogleTest)

set(VARNEL_SANDBOX_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/../scripts/mariadb-sandbox")
cmake_path(NORMAL_PATH VARNEL_SANDBOX_SCRIPT)
set(VARNEL_SANDBOX_SCRIPT "${VARNEL_SANDBOX_SCRIPT}" CACHE INTERNAL "")
set(VARNEL_SANDBOX_DIR "${CMAKE_BINARY_DIR}/mariadb-sandbox" CACHE INTERNAL "")
set(VARNEL_SANDBOX_ENVIRONMENT "MARIADB_SANDBOX_DIR=${VARNEL_SANDBOX_DIR};ODBCSYSINI=${VARNEL_SANDBOX_DIR}"
    CACHE INTERNAL "")
set(VARNEL_GALERA_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/../scripts/galera-sandbox")
cmake_path(NORMAL_PATH VARNEL_GALERA_SCRIPT)
set(VARNEL_GALERA_SCRIPT "${VARNEL_GALERA_SCRIPT}" CACHE INTERNAL "")
set(VARNEL_GALERA_DIR "${CMAKE_BINARY_DIR}/galera-sandbox" CACHE INTERNAL "")
set(VARNEL_GALERA_ENVIRONMENT "GALERA_SANDBOX_DIR=${VARNEL_GALERA_DIR};ODBCSYSINI=${VARNEL_GALERA_DIR}"
    CACHE INTERNAL "")

if(NOT TARGET varnel_test_sandbox)
  add_subdirectory("${CMAKE_CURRENT_LIST_DIR}/../tests/support" "${CMAKE_BINARY_DIR}/tests/support")
endif()

# Fixture `fixture`: tests <fixture>_sandbox_start and <fixture>_sandbox_stop running `script`
# with `variable` naming state directory `dir`, added once per build tree. `start_timeout` and
# the further properties (ARGN) go to the start test.
function(_varnel_sandbox_fixture fixture script variable dir start_timeout)
  get_property(defined GLOBAL PROPERTY VARNEL_${fixture}_FIXTURE_DEFINED)
  if(defined)
    return()
  endif()
  set_property(GLOBAL PROPERTY VARNEL_${fixture}_FIXTURE_DEFINED TRUE)
  add_test(NAME ${fixture}_sandbox_start COMMAND "${script}" start)
  add_test(NAME ${fixture}_sandbox_stop COMMAND "${script}" stop)
  set_tests_properties(${fixture}_sandbox_start PROPERTIES FIXTURES_SETUP ${fixture}
                       ENVIRONMENT "${variable}=${dir}" TIMEOUT ${start_timeout} ${ARGN})
  set_tests_properties(${fixture}_sandbox_stop PROPERTIES FIXTURES_CLEANUP ${fixture}
                       ENVIRONMENT "${variable}=${dir}" TIMEOUT 120 ${ARGN})
endfunction()

function(_varnel_database_fixture)
  _varnel_sandbox_fixture(mariadb "${VARNEL_SANDBOX_SCRIPT}" MARIADB_SANDBOX_DIR
                          "${VARNEL_SANDBOX_DIR}" 120)
endfunction()

# gtest_discover_tests() for `target`, every discovered test requiring fixture `fixture`, with
# the environment list `environment` and the further property text `properties`.
function(_varnel_discover_fixture_tests target fixture environment properties)
  # Discovered tests exist only when ctest reads the generated test list, so their properties
  # are set by a script that ctest includes behind that list.
  gtest_discover_tests(${target} TEST_LIST ${target}_tests DISCOVERY_TIMEOUT 60)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_database.cmake")
  file(WRITE "${script}"
       "if(NOT \"\${${target}_tests}\" STREQUAL \"\")\n"
       "  set_tests_properties(\${${target}_tests} PROPERTIES FIXTURES_REQUIRED ${fixture}\n"
       "                       ENVIRONMENT \"${environment}\" ${properties})\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

function(varnel_discover_database_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT")
  _varnel_database_fixture()
  set(environment ${VARNEL_SANDBOX_ENVIRONMENT} ${arg_ENVIRONMENT})
  _varnel_discover_fixture_tests(${target} mariadb "${environment}" "")
endfunction()

# The cluster's start (three nodes by default) can take minutes on a busy machine, when a node
# falls back to a full state transfer.
function(_varnel_galera_fixture)
  _varnel_sandbox_fixture(galera "${VARNEL_GALERA_SCRIPT}" GALERA_SANDBOX_DIR "${VARNEL_GALERA_DIR}"
                          600 RESOURCE_LOCK galera)
endfunction()

function(varnel_discover_galera_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT")
  _varnel_galera_fixture()
  # A test kills and restarts nodes: the ctest timeout is its only guard against a hang.
  set(environment ${VARNEL_GALERA_ENVIRONMENT} ${arg_ENVIRONMENT})
  _varnel_discover_fixture_tests(${target} galera "${environment}" "RESOURCE_LOCK galera TIMEOUT 600")
endfunction()
