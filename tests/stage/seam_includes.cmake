# Fails when a file of the stage, or the unit interface the stage is built on, includes
# a part of the platform the stage is not handed: a seam role other than its own four,
# the whole window system, the runtime's commands or a back end.
#   cmake -DROOT=<source dir> -P seam_includes.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed
  platform/runtime/library_unit.h
  platform/seam/types.h
  platform/seam/win_constants.h
  platform/seam/window_services.h
  platform/seam/paint_services.h
  platform/seam/system_services.h
  platform/seam/picture_services.h)
file(GLOB_RECURSE files ${ROOT}/stage/*.h ${ROOT}/stage/*.cpp)
list(APPEND files ${ROOT}/platform/runtime/library_unit.h)
set(bad 0)
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"platform/")
  foreach(line ${lines})
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(NOT included IN_LIST allowed)
      file(RELATIVE_PATH shown ${ROOT} ${file})
      message(SEND_ERROR "${shown} includes ${included}")
      set(bad 1)
    endif()
  endforeach()
endforeach()
list(LENGTH files count)
if(count LESS 20)
  message(FATAL_ERROR "only ${count} files found under ${ROOT}/stage")
endif()
if(NOT bad)
  message(STATUS "${count} files include only the stage's roles")
endif()
