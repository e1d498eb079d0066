# Plug-ins are MODULE libraries that carry their own copy of the core. On ELF each copy's globals
# stay private to the plug-in only when the core is built with hidden visibility (it is), the
# plug-in exports nothing but its three entry points, binds its own symbols first and hides the
# symbols of the static libraries it links; the host then loads it with RTLD_LOCAL.
set(QN_PLUGIN_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map)
set(QN_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bin)

# qn_add_plugin(<target> <sources>...): one plug-in file "<target>.so" in build/bin/.
# qn_add_plugin(<target> OUTPUT_DIR <dir> <sources>...) puts it elsewhere (test fixtures).
function(qn_add_plugin name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${QN_PLUGIN_OUTPUT_DIR})
  endif()
  add_library(${name} MODULE ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
    LINK_DEPENDS ${QN_PLUGIN_VERSION_SCRIPT})
  target_compile_options(${name} PRIVATE ${QN_WARNINGS})
  target_link_libraries(${name} PRIVATE quenor_core)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${QN_PLUGIN_VERSION_SCRIPT} -Wl,-Bsymbolic -Wl,--exclude-libs,ALL)
  if(QN_SANITIZE STREQUAL "")
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
