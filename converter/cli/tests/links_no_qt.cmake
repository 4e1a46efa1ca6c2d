# Fails when PROGRAM needs a Qt library at run time; it must need the ODBC driver manager, which
# shows that the dependencies were found at all.
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${PROGRAM}"
     RESOLVED_DEPENDENCIES_VAR resolved UNRESOLVED_DEPENDENCIES_VAR unresolved)
set(found_odbc FALSE)
foreach(library IN LISTS resolved unresolved)
  if(library MATCHES "libQt")
    message(FATAL_ERROR "${PROGRAM} needs ${library}")
  endif()
  if(library MATCHES "libodbc\\.so")
    set(found_odbc TRUE)
  endif()
endforeach()
if(NOT found_odbc)
  message(FATAL_ERROR "${PROGRAM} does not need libodbc: ${resolved} ${unresolved}")
endif()
message(STATUS "${PROGRAM}: ${resolved}")
