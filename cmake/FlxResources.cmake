# flx_add_resources(<target> SCRIPT <file.rc> [DEPENDS <files...>] [INCLUDES <dirs...>])
#
# Compiles a resource script with the project's resource compiler (flx-rc, Tools/ResourceCompiler)
# into a resource blob and attaches the blob to the target's output file after linking, as the
# non-loaded ELF section .flxrsrc, where the platform's module loader finds it. The module stays an
# ordinary program or library.
#
# The blob is rebuilt when the script or any file it reads changes (the compiler writes a depfile;
# DEPENDS adds files for generators without depfile support). A new blob relinks the target, so
# that the section is attached to a fresh output every time: the blob is a link dependency.
# INCLUDES are further directories for the script's #include lines.
find_program(FLX_OBJCOPY NAMES objcopy REQUIRED DOC "GNU objcopy, which attaches resource blobs to modules")

function(flx_add_resources target)
  cmake_parse_arguments(ARG "" "SCRIPT" "DEPENDS;INCLUDES" ${ARGN})
  if(NOT ARG_SCRIPT)
    message(FATAL_ERROR "flx_add_resources(${target}): SCRIPT is required")
  endif()
  get_filename_component(script ${ARG_SCRIPT} ABSOLUTE)
  set(blob ${CMAKE_CURRENT_BINARY_DIR}/${target}.flxres)
  set(include_flags)
  foreach(dir IN LISTS ARG_INCLUDES)
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND include_flags -I ${dir})
  endforeach()
  set(depends)
  foreach(file IN LISTS ARG_DEPENDS)
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND depends ${file})
  endforeach()

  add_custom_command(
    OUTPUT ${blob}
    COMMAND flx-rc ${include_flags} -o ${blob} --depfile ${blob}.d ${script}
    DEPENDS flx-rc ${script} ${depends}
    DEPFILE ${blob}.d
    COMMENT "Compiling resources of ${target}"
    VERBATIM)
  add_custom_target(${target}_resources DEPENDS ${blob})
  add_dependencies(${target} ${target}_resources)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${blob})
  add_custom_command(
    TARGET ${target} POST_BUILD
    COMMAND ${FLX_OBJCOPY} --remove-section .flxrsrc --add-section .flxrsrc=${blob}
            --set-section-flags .flxrsrc=noload,readonly $<TARGET_FILE:${target}>
    COMMENT "Attaching resources to ${target}"
    VERBATIM)
endfunction()
