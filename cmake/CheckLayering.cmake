# cmake -DSOURCE_DIR=<tree> -P CheckLayering.cmake
#
# The order of the project's areas, lowest first, and the check that every include follows it. An
# area may include its own files and those of any lower level; an include of a higher level, or of
# another area on the same level (other than the pairs in LAYER_SAME_LEVEL_ALLOWED), is an error.
# Each level is one string; the areas in one string share it.
set(LAYER_LEVELS
    "Platform/base"
    "Platform/kernel"
    "Platform/registry Platform/module"
    "Platform/window Platform/compression"
    "Platform/capture Platform/automation"
    "Platform/com Platform/ole"
    "Platform/atl"
    "Platform/display"
    "Platform/mfc"
    "Platform/testing"
    "Source"
    "Controls"
    "Samples"
    "Tools")
# Same-level includes the tree has ("from>to"); none today.
set(LAYER_SAME_LEVEL_ALLOWED "")
#
# What is checked: every C and C++ file below the areas, except those in a tests/ directory (a test
# may use any area to exercise its own). An include "a/b.h" is looked up beside the including file,
# then below Platform/, then below each Source/, Controls/, Samples/ and Tools/ project; includes
# found nowhere (system headers, generated files) are not checked.

cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayering.cmake needs -DSOURCE_DIR=<the source tree>")
endif()

set(area_names "")
set(level 0)
foreach(line IN LISTS LAYER_LEVELS)
  string(REPLACE " " ";" members "${line}")
  foreach(area IN LISTS members)
    list(APPEND area_names "${area}")
    set("level_of_${area}" ${level})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()
# Longest names first, so that a file is given to its most specific area.
list(SORT area_names ORDER DESCENDING)

function(area_of path out)
  foreach(area IN LISTS area_names)
    string(LENGTH "${area}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${area}/")
      set(${out} "${area}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(include_roots "${SOURCE_DIR}/Platform")
foreach(top Source Controls Samples Tools)
  file(GLOB projects LIST_DIRECTORIES true "${SOURCE_DIR}/${top}/*")
  foreach(project IN LISTS projects)
    if(IS_DIRECTORY "${project}")
      list(APPEND include_roots "${project}")
    endif()
  endforeach()
endforeach()

set(globs "")
foreach(top Platform Source Controls Samples Tools)
  foreach(extension c cc cpp h hpp)
    list(APPEND globs "${SOURCE_DIR}/${top}/*.${extension}")
  endforeach()
endforeach()
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" ${globs})

set(violations 0)
foreach(file IN LISTS files)
  if(file MATCHES "(^|/)tests/")
    continue()
  endif()
  area_of("${file}" from)
  if(from STREQUAL "")
    continue()
  endif()
  get_filename_component(directory "${SOURCE_DIR}/${file}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(include_line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${include_line}")
    set(found "")
    foreach(root IN ITEMS "${directory}" ${include_roots})
      if(EXISTS "${root}/${included}")
        file(RELATIVE_PATH found "${SOURCE_DIR}" "${root}/${included}")
        break()
      endif()
    endforeach()
    if(found STREQUAL "")
      continue()
    endif()
    area_of("${found}" to)
    if(to STREQUAL "" OR to STREQUAL from)
      continue()
    endif()
    set(from_level ${level_of_${from}})
    set(to_level ${level_of_${to}})
    if(to_level GREATER from_level)
      message("${file}: includes ${included} (${to}), a higher area than ${from}")
      math(EXPR violations "${violations} + 1")
    elseif(to_level EQUAL from_level AND NOT "${from}>${to}" IN_LIST LAYER_SAME_LEVEL_ALLOWED)
      message("${file}: includes ${included} (${to}), another area on the level of ${from}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files file_count)
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) against the area order (cmake/CheckLayering.cmake)")
endif()
message("the includes of ${file_count} files follow the area order")
