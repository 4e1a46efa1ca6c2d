# Links with lld when it is installed (scripts/install-deps installs it): a test build links over a
# hundred programs, most of the time a build from a warm compiler cache takes, and lld links them
# in a fraction of the system linker's time. The mingw cross builds keep their own linker.
option(VARNEL_LLD "Link with lld when it is installed" ON)
if(VARNEL_LLD AND NOT CMAKE_SYSTEM_NAME STREQUAL "Windows" AND
   CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  find_program(VARNEL_LD_LLD ld.lld)
  if(VARNEL_LD_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
