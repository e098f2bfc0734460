# flx_add_idl(<name> IDL <file.idl> OUTPUT_DIR <dir> [ENV win32|win64] [INCLUDE_DIRS <dirs...>])
#
# Compiles an IDL file with the project's IDL compiler (Tools/IdlCompiler, flx-midl) at build time
# into the type library <dir>/<name>.tlb and the C++ header <dir>/<name>.h. The IDL is the one
# source of truth for interfaces, GUIDs and DISPIDs: both outputs come from it on every change.
#
# Defines:
#   <name>_idl             INTERFACE library: <dir> as include directory; a target that links it is
#                          built after both outputs exist
#   <name>_TLB, <name>_HEADER   (in the caller's scope) the paths of the outputs, e.g. for a
#                          resource script's TYPELIB line
# importlib("stdole2.tlb") and imports of the platform's IDL files (oaidl.idl, ...) resolve to the
# standard automation library that the platform builds; imported IDL files are looked for beside
# the IDL file, then in INCLUDE_DIRS. ENV sets the library's target system (default win32).
set(FLX_IDL_STANDARD_DIR ${CMAKE_BINARY_DIR}/Platform/automation/typelib/standard)

function(flx_add_idl name)
  cmake_parse_arguments(ARG "" "IDL;OUTPUT_DIR;ENV" "INCLUDE_DIRS" ${ARGN})
  if(NOT ARG_IDL OR NOT ARG_OUTPUT_DIR)
    message(FATAL_ERROR "flx_add_idl(${name}): IDL and OUTPUT_DIR are required")
  endif()
  if(NOT ARG_ENV)
    set(ARG_ENV win32)
  endif()
  get_filename_component(idl ${ARG_IDL} ABSOLUTE)
  set(tlb ${ARG_OUTPUT_DIR}/${name}.tlb)
  set(header ${ARG_OUTPUT_DIR}/${name}.h)
  set(includes)
  foreach(dir ${ARG_INCLUDE_DIRS})
    list(APPEND includes -I ${dir})
  endforeach()
  add_custom_command(
    OUTPUT ${tlb} ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR}
    COMMAND flx-midl --env ${ARG_ENV} ${includes} -I ${FLX_IDL_STANDARD_DIR} --tlb ${tlb} --header ${header} ${idl}
    DEPENDS flx-midl ${idl} ${FLX_IDL_STANDARD_DIR}/stdole2.tlb
    COMMENT "Compiling ${name} from its IDL"
    VERBATIM)
  add_custom_target(${name}_idl_outputs DEPENDS ${tlb} ${header})
  add_dependencies(${name}_idl_outputs typelib_standard_tlb)
  add_library(${name}_idl INTERFACE)
  target_include_directories(${name}_idl INTERFACE ${ARG_OUTPUT_DIR})
  # Dependencies of an INTERFACE library are followed by every target that links it.
  add_dependencies(${name}_idl ${name}_idl_outputs)
  set(${name}_TLB ${tlb} PARENT_SCOPE)
  set(${name}_HEADER ${header} PARENT_SCOPE)
endfunction()
