# Run by cpack once it has written the packages (CPACK_POST_BUILD_SCRIPTS, with CPACK_PACKAGE_FILES).
# cpack gives every package that holds a shared library a postinst and a postrm that run ldconfig.
# A package that activates Debian's ldconfig trigger needs neither, so they are taken out of it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND dpkg-deb --info ${package} triggers
    OUTPUT_VARIABLE triggers RESULT_VARIABLE no_triggers ERROR_QUIET)
  if(no_triggers OR NOT triggers MATCHES "activate-noawait ldconfig")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst postrm)
    file(READ ${tree}/DEBIAN/${script} text)
    # Anything beyond cpack's ldconfig call would be work of our own: keep that package as it is.
    if(NOT text MATCHES "^#!/bin/sh\n\nset -e\n\nif \\[ \"\\$1\" = \"[a-z]+\" \\]; then\n\tldconfig\nfi\n$")
      message(FATAL_ERROR "${package}: ${script} does more than run ldconfig:\n${text}")
    endif()
    file(REMOVE ${tree}/DEBIAN/${script})
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
