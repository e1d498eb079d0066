# The engine's own plug-ins, with the link settings every plug-in needs (QuenorPlugin.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/QuenorPlugin.cmake)
set(QN_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bin)

# qn_add_plugin(<target> <sources>...): one plug-in file "<target>.so" in build/bin/.
# qn_add_plugin(<target> OUTPUT_DIR <dir> <sources>...) puts it elsewhere (test fixtures).
function(qn_add_plugin name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${QN_PLUGIN_OUTPUT_DIR})
    # The engine's own plug-ins: the example host waits for all of them, the package installs them.
    set_property(GLOBAL APPEND PROPERTY QN_ENGINE_PLUGINS ${name})
  endif()
  add_library(${name} MODULE ${ARG_UNPARSED_ARGUMENTS})
  quenor_plugin_settings(${name})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  target_compile_options(${name} PRIVATE ${QN_WARNINGS})
  target_link_libraries(${name} PRIVATE quenor_core)
  if(QN_SANITIZE STREQUAL "")
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
