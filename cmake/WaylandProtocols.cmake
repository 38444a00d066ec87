# Client bindings of Wayland protocols, generated at build time with wayland-scanner.
#
#   wintrel_wayland_protocols(TARGET XML file.xml... [NAMES name...])
#
# defines the static C library TARGET with, for every description, the client header
# `<name>-client-protocol.h` and its code. Its users include the headers by that name
# (the generated folder is on TARGET's public include path) and link libwayland-client
# through it. A relative XML path is taken from the wayland-protocols package's folder
# (e.g. stable/xdg-shell/xdg-shell.xml); an absolute one is used as it is.
# Sets WINTREL_WAYLAND_FOUND in the caller's scope: false, and nothing defined, when
# wayland-scanner, libwayland-client or wayland-protocols is missing.
include_guard(GLOBAL)

find_package(PkgConfig)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(WINTREL_WAYLAND_CLIENT IMPORTED_TARGET GLOBAL wayland-client)
  pkg_check_modules(WINTREL_WAYLAND_PROTOCOLS wayland-protocols)
  pkg_get_variable(WINTREL_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
  pkg_get_variable(WINTREL_WAYLAND_SCANNER_PATH wayland-scanner wayland_scanner)
endif()
find_program(WINTREL_WAYLAND_SCANNER NAMES wayland-scanner HINTS ${WINTREL_WAYLAND_SCANNER_PATH})

function(wintrel_wayland_protocols target)
  cmake_parse_arguments(P "" "" "XML" ${ARGN})
  if(NOT (WINTREL_WAYLAND_CLIENT_FOUND AND WINTREL_WAYLAND_PROTOCOLS_FOUND
          AND WINTREL_WAYLAND_SCANNER))
    set(WINTREL_WAYLAND_FOUND FALSE PARENT_SCOPE)
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-generated)
  file(MAKE_DIRECTORY ${out})
  set(sources)
  foreach(xml ${P_XML})
    if(NOT IS_ABSOLUTE ${xml})
      set(xml ${WINTREL_WAYLAND_PROTOCOLS_DIR}/${xml})
    endif()
    if(NOT EXISTS ${xml})
      message(FATAL_ERROR "Wayland protocol description ${xml} not found")
    endif()
    get_filename_component(name ${xml} NAME_WE)
    add_custom_command(
      OUTPUT ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c
      COMMAND ${WINTREL_WAYLAND_SCANNER} --strict client-header ${xml}
              ${out}/${name}-client-protocol.h
      COMMAND ${WINTREL_WAYLAND_SCANNER} --strict private-code ${xml} ${out}/${name}-protocol.c
      DEPENDS ${xml}
      COMMENT "Generating the Wayland client bindings of ${name}"
      VERBATIM)
    list(APPEND sources ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c)
  endforeach()
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC PkgConfig::WINTREL_WAYLAND_CLIENT)
  set(WINTREL_WAYLAND_FOUND TRUE PARENT_SCOPE)
endfunction()
