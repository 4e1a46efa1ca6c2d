# One zip per bitness, VarnelProject-V4-tools-<version>-<win64|win32>.zip: the three programs,
# Lexiform.dll, schema.sql, register-odbc-driver.cmd (for the drivers of that bitness) and a
# read-me for Windows users (scripts/package-windows).
set(VARNEL_TOOLS_VERSION ${PROJECT_VERSION})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VARNEL_TOOLS_ARCH win64)
  set(VARNEL_TOOLS_BITS 64)
else()
  set(VARNEL_TOOLS_ARCH win32)
  set(VARNEL_TOOLS_BITS 32)
endif()

foreach(program VarnelConvertor varnel-convert Glyphwright)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT windows_tools)
  endif()
endforeach()
install(TARGETS lexiform_com RUNTIME DESTINATION . COMPONENT windows_tools)
# Windows' own editors expect CR LF.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
               ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/register-odbc-driver.cmd
               ${CMAKE_BINARY_DIR}/bin/register-odbc-driver.cmd @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/converter/settings/schema.sql
               ${CMAKE_BINARY_DIR}/packaging/schema.sql COPYONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt ${CMAKE_BINARY_DIR}/packaging/schema.sql
              ${CMAKE_BINARY_DIR}/bin/register-odbc-driver.cmd
        DESTINATION . COMPONENT windows_tools)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME VarnelProject-V4-tools)
set(CPACK_PACKAGE_VERSION ${VARNEL_TOOLS_VERSION})
set(CPACK_PACKAGE_FILE_NAME VarnelProject-V4-tools-${VARNEL_TOOLS_VERSION}-${VARNEL_TOOLS_ARCH})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
