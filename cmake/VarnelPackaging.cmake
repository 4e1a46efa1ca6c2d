# Debian packages of the three deliverables, one per install component (converter, lexiform,
# glyphwright). Built with: cmake --build <build dir> --target package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VENDOR "VarnelProject")
set(CPACK_PACKAGE_CONTACT "VarnelProject V4 maintainers <maintainers@varnelproject.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL converter lexiform glyphwright)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)

set(CPACK_DEBIAN_CONVERTER_PACKAGE_NAME varnel-convertor)
# The connection goes through the ODBC driver manager to the driver registered as
# "MySQL ODBC 3.51 Driver", which the library dependencies alone do not bring in.
# The postinst registers MariaDB Connector/ODBC under that name unless a driver holds it.
set(CPACK_DEBIAN_CONVERTER_PACKAGE_DEPENDS "odbc-mariadb, odbcinst")
set(CPACK_DEBIAN_CONVERTER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/../converter/resources/debian/postinst)
set(CPACK_COMPONENT_CONVERTER_DESCRIPTION "VarnelProject V4 furniture template converter 1.05
Adds the items of the game server's buy_furni folder to the MySQL table
furniture_template, skipping the items that the table already holds.")

set(CPACK_DEBIAN_LEXIFORM_PACKAGE_NAME liblexiform)
set(CPACK_COMPONENT_LEXIFORM_DESCRIPTION "Lexiform virtual INI text library 1.00
Reads and sets keys in INI-formatted text held in memory: the shared library,
its C API headers and the pkg-config file lexiform.pc.")

set(CPACK_DEBIAN_GLYPHWRIGHT_PACKAGE_NAME glyphwright)
set(CPACK_COMPONENT_GLYPHWRIGHT_DESCRIPTION "The Glyphwright character code tool 1.00
Turns a character code of the single-byte code page into its character and
finds the code of a pasted character.")

include(CPack)
