# Debian packages of the deliverables, one per install component, laid out as Debian lays out its
# own (checked with lintian by tests/packaging). Built with: cmake --build <build dir> --target package
#
# Each package carries /usr/share/doc/<package>/copyright and changelog.gz; its version is the one
# at the top of that changelog. Manual pages and changelogs are installed compressed with
# gzip -9n, which leaves out name and time so that every build gives the same bytes.

set(varnel_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

find_program(VARNEL_GZIP gzip REQUIRED)

# Installs SOURCE compressed as DESTINATION/NAME.gz in COMPONENT.
# The compressed file is made when CMake configures rather than by a build target: installing a
# component then needs nothing built but the component's own targets (the README has users build
# the lexiform target alone and install its components). An edit to SOURCE configures anew.
function(varnel_install_gzipped source destination name component)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${component}/${name}.gz)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  if(NOT EXISTS ${compressed} OR ${source} IS_NEWER_THAN ${compressed})
    get_filename_component(folder ${compressed} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    # Through a temporary file, so that a failed run leaves no partial file to look up to date.
    execute_process(COMMAND ${VARNEL_GZIP} -9nc ${source}
      OUTPUT_FILE ${compressed}.tmp
      COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${compressed}.tmp ${compressed})
  endif()
  install(FILES ${compressed} DESTINATION ${destination} COMPONENT ${component})
endfunction()

# Installs the manual page SOURCE (section 1) in COMPONENT.
function(varnel_install_man_page source component)
  get_filename_component(name ${source} NAME)
  varnel_install_gzipped(${source} ${CMAKE_INSTALL_MANDIR}/man1 ${name} ${component})
endfunction()

# Declares the package NAME made of install component COMPONENT, from the source package whose
# Debian changelog is CHANGELOG, with the control fields given (SECTION and the one-line SUMMARY
# required, DEPENDS and CONTROL_EXTRA files optional) and the long DESCRIPTION. VERSION_VARIABLE
# names a variable to receive the package's version.
function(varnel_debian_package component)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "NAME;CHANGELOG;SECTION;DEPENDS;SUMMARY;DESCRIPTION;VERSION_VARIABLE" "CONTROL_EXTRA")
  # The first line of a Debian changelog: "<source> (<version>) <distribution>; urgency=<urgency>"
  file(STRINGS ${arg_CHANGELOG} top LIMIT_COUNT 1)
  if(NOT top MATCHES "^([a-z0-9.+-]+) \\(([^)]+)\\) ")
    message(FATAL_ERROR "${arg_CHANGELOG}: no Debian changelog entry at the top")
  endif()
  set(source ${CMAKE_MATCH_1})
  set(version ${CMAKE_MATCH_2})

  string(TOUPPER ${component} id)
  set(CPACK_DEBIAN_${id}_PACKAGE_NAME ${arg_NAME} PARENT_SCOPE)
  set(CPACK_DEBIAN_${id}_PACKAGE_SOURCE ${source} PARENT_SCOPE)
  set(CPACK_DEBIAN_${id}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
  set(CPACK_DEBIAN_${id}_PACKAGE_DEPENDS "${arg_DEPENDS}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${id}_PACKAGE_CONTROL_EXTRA "${arg_CONTROL_EXTRA}" PARENT_SCOPE)
  set(CPACK_COMPONENT_${id}_DESCRIPTION "${arg_SUMMARY}\n${arg_DESCRIPTION}" PARENT_SCOPE)
  set_property(GLOBAL APPEND PROPERTY varnel_package_components ${component})
  set_property(GLOBAL APPEND PROPERTY varnel_package_names ${arg_NAME})
  set_property(GLOBAL APPEND PROPERTY varnel_package_version_lines
               "set(varnel_version_${component} ${version})\n")
  if(arg_VERSION_VARIABLE)
    set(${arg_VERSION_VARIABLE} ${version} PARENT_SCOPE)
  endif()

  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${arg_NAME})
  install(FILES ${varnel_packaging_dir}/copyright DESTINATION ${docdir} COMPONENT ${component})
  varnel_install_gzipped(${arg_CHANGELOG} ${docdir} changelog ${component})
endfunction()

# --- the packages ---

# The connection goes through the ODBC driver manager to the driver registered as
# "MySQL ODBC 3.51 Driver", which the library dependencies alone do not bring in.
# The postinst registers MariaDB Connector/ODBC under that name (a driver that holds the name
# keeps its settings) and the postrm lets the registration go on purge, both through odbcinst's
# usage count, which the two converter packages share.
set(varnel_converter_dir ${PROJECT_SOURCE_DIR}/converter)
set(varnel_odbc_registration ${varnel_converter_dir}/resources/debian/postinst
                             ${varnel_converter_dir}/resources/debian/postrm)

set(varnel_converter_changelog ${varnel_converter_dir}/resources/debian/changelog)
set(varnel_converter_description "Adds the items of the game server's buy_furni folder to the MySQL table
furniture_template, skipping the items that the table already holds.")

varnel_install_man_page(${varnel_converter_dir}/resources/VarnelConvertor.1 converter)
varnel_debian_package(converter
  NAME varnel-convertor
  CHANGELOG ${varnel_converter_changelog}
  SECTION utils
  DEPENDS "odbc-mariadb, odbcinst"
  CONTROL_EXTRA ${varnel_odbc_registration}
  SUMMARY "VarnelProject V4 furniture template converter"
  DESCRIPTION "${varnel_converter_description}
.
This package holds the desktop program VarnelConvertor.")

# The command-line converter, where the build has it: the same run without a display, so no Qt.
if(TARGET varnel-convert)
  varnel_install_man_page(${varnel_converter_dir}/cli/varnel-convert.1 varnel_convert)
  varnel_debian_package(varnel_convert
    NAME varnel-convert
    CHANGELOG ${varnel_converter_changelog}
    SECTION utils
    DEPENDS "odbc-mariadb, odbcinst, unixodbc"
    CONTROL_EXTRA ${varnel_odbc_registration}
    SUMMARY "VarnelProject V4 furniture template converter for the command line"
    DESCRIPTION "${varnel_converter_description}
.
This package holds the command varnel-convert, which runs the conversion from
a terminal, for servers without a display.")
endif()

set(varnel_lexiform_changelog ${PROJECT_SOURCE_DIR}/inilib/resources/debian/changelog)
set(varnel_lexiform_description "Reads and sets keys in INI-formatted text held in memory, through a C
interface (lexiform.h) and a C++ one (lexiform.hpp).")
# cpack gives a package with a shared library maintainer scripts that run ldconfig; the package
# activates Debian's ldconfig trigger instead, and packaging/finish-packages.cmake takes the
# scripts out again.
varnel_debian_package(lexiform
  NAME liblexiform1
  CHANGELOG ${varnel_lexiform_changelog}
  SECTION libs
  CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/inilib/resources/debian/symbols
                ${PROJECT_SOURCE_DIR}/inilib/resources/debian/triggers
  VERSION_VARIABLE varnel_lexiform_package_version
  SUMMARY "Lexiform virtual INI text library"
  DESCRIPTION "${varnel_lexiform_description}
.
This package holds the shared library.")
varnel_debian_package(lexiform_dev
  NAME liblexiform-dev
  CHANGELOG ${varnel_lexiform_changelog}
  SECTION libdevel
  DEPENDS "liblexiform1 (= ${varnel_lexiform_package_version})"
  SUMMARY "Lexiform virtual INI text library - development files"
  DESCRIPTION "${varnel_lexiform_description}
.
This package holds the headers, the static core library and the pkg-config
file lexiform.pc.")

varnel_install_man_page(${PROJECT_SOURCE_DIR}/charcode/resources/Glyphwright.1 glyphwright)
varnel_debian_package(glyphwright
  NAME glyphwright
  CHANGELOG ${PROJECT_SOURCE_DIR}/charcode/resources/debian/changelog
  SECTION utils
  SUMMARY "character code tool for the Windows-1252 code page"
  DESCRIPTION "The Glyphwright turns a character code of the single-byte code page into its
character and finds the code of a pasted character.")

# --- CPack ---

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VENDOR "VarnelProject")
set(CPACK_PACKAGE_CONTACT "VarnelProject V4 maintainers <maintainers@varnelproject.invalid>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
get_property(CPACK_COMPONENTS_ALL GLOBAL PROPERTY varnel_package_components)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# The DEB generator of CMake 3.25 takes one version for all packages. The project's CPack file
# sets it anew for each package as the generator names the component it describes next.
get_property(varnel_package_version_lines GLOBAL PROPERTY varnel_package_version_lines)
string(JOIN "" varnel_package_version_lines ${varnel_package_version_lines})
configure_file(${varnel_packaging_dir}/package-versions.cmake.in
               ${CMAKE_BINARY_DIR}/VarnelPackageVersions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/VarnelPackageVersions.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${varnel_packaging_dir}/finish-packages.cmake)

include(CPack)

if(VARNEL_BUILD_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/packaging ${PROJECT_BINARY_DIR}/tests/packaging)
endif()
