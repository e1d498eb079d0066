# Plug-ins for hosts built on Quenor::core (installed with the package, used by the engine's own
# build too). Every plug-in carries its own copy of the core; on ELF each copy's globals stay
# private to the plug-in only when the plug-in exports nothing but its three entry points
# (PluginGetDescription, PluginLoad, PluginUnload), binds its own symbols first and hides the
# symbols of the static libraries it links. The host loads it with RTLD_LOCAL.
include_guard(GLOBAL)

# The link settings of a plug-in target.
function(quenor_plugin_settings target)
  set(export_map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plugin_exports.map)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${export_map})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${export_map} -Wl,-Bsymbolic -Wl,--exclude-libs,ALL)
endfunction()

# quenor_add_plugin(<name> <sources>...): the plug-in "<name>.so", linked with Quenor::core.
function(quenor_add_plugin name)
  add_library(${name} MODULE ${ARGN})
  quenor_plugin_settings(${name})
  target_link_libraries(${name} PRIVATE Quenor::core)
endfunction()
