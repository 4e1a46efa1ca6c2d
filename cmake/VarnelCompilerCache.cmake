# Compiles through ccache when it is installed (scripts/install-deps installs it), in every preset.
# The cache lives in the user's home, outside the clone, so a fresh clone reuses what an earlier
# one compiled: paths below the source folder are hashed relative to it, and the build folder is
# left out of the hash.
option(VARNEL_COMPILER_CACHE "Compile through ccache when it is installed" ON)
if(VARNEL_COMPILER_CACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VARNEL_CCACHE ccache)
  if(VARNEL_CCACHE)
    set(varnel_cache_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
                              CCACHE_NOHASHDIR=true ${VARNEL_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${varnel_cache_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${varnel_cache_launcher})
  endif()
endif()
