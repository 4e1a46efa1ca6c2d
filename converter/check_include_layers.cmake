# Fails when a file of the converter includes a header of a folder above its own: every folder
# may include its own headers and those of the folders listed for it below, nothing else. Tests
# and fuzzers are left out: they drive the code from above. Run: cmake -P check_include_layers.cmake
cmake_minimum_required(VERSION 3.20)

set(uses_settings "")
set(uses_items settings)
set(uses_run items settings)
set(uses_sync run items settings)
set(uses_export items settings)
set(uses_cli sync export run items settings)
set(uses_win32 run items settings)
set(uses_qt run items settings)
set(folders settings items run sync export cli win32 qt)

get_filename_component(converter ${CMAKE_CURRENT_LIST_DIR} ABSOLUTE)

# Every header's name, with the folder it lives in, so that a bare name found through an include
# path instead of beside the file is caught as well.
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE headers RELATIVE ${converter}/${folder}
       ${converter}/${folder}/*.hpp ${converter}/${folder}/*.h)
  foreach(header IN LISTS headers)
    if(NOT header MATCHES "(^|/)tests/")
      get_filename_component(name ${header} NAME)
      set(home_of_${name} ${folder})
    endif()
  endforeach()
endforeach()

set(breaches "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources RELATIVE ${converter}
       ${converter}/${folder}/*.cpp ${converter}/${folder}/*.hpp ${converter}/${folder}/*.h)
  foreach(source IN LISTS sources)
    if(source MATCHES "(^|/)tests/")
      continue()
    endif()
    get_filename_component(source_dir ${converter}/${source} DIRECTORY)
    file(STRINGS ${converter}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
      if(included MATCHES "^([^/]+)/")
        set(target_folder ${CMAKE_MATCH_1})
      elseif(EXISTS ${source_dir}/${included} OR NOT DEFINED home_of_${included})
        continue()  # beside the file, or no converter header (a generated or outside one)
      else()
        set(target_folder ${home_of_${included}})
      endif()
      if(NOT target_folder STREQUAL folder AND NOT target_folder IN_LIST uses_${folder})
        list(APPEND breaches "${source}: \"${included}\" is in ${target_folder}/, which ${folder}/ may not use")
      endif()
    endforeach()
  endforeach()
endforeach()

if(breaches)
  list(JOIN breaches "\n" report)
  message(FATAL_ERROR "Includes that go up or sideways:\n${report}")
endif()
list(LENGTH folders count)
message(STATUS "The includes of the converter's ${count} folders go down only")
