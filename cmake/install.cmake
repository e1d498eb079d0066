# Installing gives a relocatable CMake package (find_package(Quenor): Quenor::core,
# Quenor::picture_codecs, quenor_add_plugin, QUENOR_PLUGINS_DIR), a quenor.pc for pkg-config
# (its variable plugindir) and the engine's plug-ins in a folder of their own.
include(CMakePackageConfigHelpers)
set(QN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quenor)
set(QN_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/quenor/plugins)

install(TARGETS quenor_core EXPORT QuenorTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The layers' public headers, in the folders they are included from.
get_property(QN_PUBLIC_HEADERS GLOBAL PROPERTY QN_PUBLIC_HEADERS)
foreach(header ${QN_PUBLIC_HEADERS})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${header})
  get_filename_component(folder ${relative} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quenor/${folder})
endforeach()
install(EXPORT QuenorTargets NAMESPACE Quenor:: DESTINATION ${QN_PACKAGE_DIR})
# The renderer, audio codecs and gamepads: a host loads them from this folder (the package tells
# where it is) or from QUENOR_PLUGINS_PATH.
get_property(QN_ENGINE_PLUGINS GLOBAL PROPERTY QN_ENGINE_PLUGINS)
if(QN_ENGINE_PLUGINS)
  install(TARGETS ${QN_ENGINE_PLUGINS} LIBRARY DESTINATION ${QN_PLUGIN_INSTALL_DIR})
endif()

# What the exported targets link, found again on the user's machine: one rule per library.
set(QN_PACKAGE_LIBRARIES)
get_property(libs GLOBAL PROPERTY QN_LAYER_PUBLIC_LIBS)
list(APPEND QN_PACKAGE_LIBRARIES ${libs})
get_property(libs GLOBAL PROPERTY QN_LAYER_PRIVATE_LIBS)
list(APPEND QN_PACKAGE_LIBRARIES ${libs})
if(TARGET quenor_picture_codecs)
  get_target_property(libs quenor_picture_codecs LINK_LIBRARIES)
  list(APPEND QN_PACKAGE_LIBRARIES ${libs})
endif()
list(REMOVE_DUPLICATES QN_PACKAGE_LIBRARIES)
set(QN_PACKAGE_DEPENDENCIES)
set(QN_PC_REQUIRES)
set(QN_PC_LIBS)
set(find_rules
  "Threads::Threads|find_dependency(Threads)|"
  "ZLIB::ZLIB|find_dependency(ZLIB)|zlib"
  "Freetype::Freetype|find_dependency(Freetype)|freetype2"
  "tinyxml2::tinyxml2|find_dependency(tinyxml2)|tinyxml2"
  "utf8cpp|find_dependency(utf8cpp)|"
  "X11::X11|find_dependency(X11)|x11"
  "X11::Xrandr|find_dependency(X11)|xrandr"
  "OpenGL::EGL|find_dependency(OpenGL COMPONENTS EGL)|egl")
foreach(lib ${QN_PACKAGE_LIBRARIES})
  if(lib MATCHES "^(quenor_core|Quenor::core)$" OR lib MATCHES "^\\$<")
    continue()
  elseif(lib MATCHES "^PkgConfig::(.+)$")
    set(prefix ${CMAKE_MATCH_1})
    set(module ${${prefix}_MODULE_NAME})
    string(APPEND QN_PACKAGE_DEPENDENCIES
      "find_dependency(PkgConfig)\nif(NOT TARGET PkgConfig::${prefix})\n"
      "  pkg_check_modules(${prefix} REQUIRED QUIET IMPORTED_TARGET ${module})\nendif()\n")
    list(APPEND QN_PC_REQUIRES ${module})
  elseif(lib STREQUAL "Quenor::agg_font_freetype")
    # AGG's FreeType font engine: a static library found by name, AGG and FreeType after it.
    string(APPEND QN_PACKAGE_DEPENDENCIES
      "find_dependency(Freetype)\nfind_dependency(PkgConfig)\n"
      "if(NOT TARGET PkgConfig::LIBAGG)\n  pkg_check_modules(LIBAGG REQUIRED QUIET IMPORTED_TARGET libagg)\nendif()\n"
      "if(NOT TARGET Quenor::agg_font_freetype)\n"
      "  find_library(QN_AGG_FONT_FREETYPE aggfontfreetype_pic REQUIRED)\n"
      "  add_library(Quenor::agg_font_freetype STATIC IMPORTED)\n"
      "  set_property(TARGET Quenor::agg_font_freetype PROPERTY IMPORTED_LOCATION \${QN_AGG_FONT_FREETYPE})\n"
      "  set_property(TARGET Quenor::agg_font_freetype PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::LIBAGG Freetype::Freetype)\n"
      "endif()\n")
    list(APPEND QN_PC_REQUIRES libagg freetype2)
    list(APPEND QN_PC_LIBS -laggfontfreetype_pic)
  elseif(lib IN_LIST QN_RECAST_LIBS)
    # Recast and Detour have no package of their own: the exported target names their files,
    # pkg-config users link them by name.
    get_filename_component(base ${lib} NAME_WE)
    string(REGEX REPLACE "^lib" "" base ${base})
    list(APPEND QN_PC_LIBS -l${base})
  elseif(lib STREQUAL CMAKE_DL_LIBS OR lib STREQUAL "dl")
    list(APPEND QN_PC_LIBS -ldl)
  else()
    set(found FALSE)
    foreach(rule ${find_rules})
      string(REPLACE "|" ";" rule "${rule}")
      list(GET rule 0 target)
      if(lib STREQUAL target)
        list(GET rule 1 command)
        list(LENGTH rule length)
        string(APPEND QN_PACKAGE_DEPENDENCIES "${command}\n")
        if(length GREATER 2)
          list(GET rule 2 module)
          if(module)
            list(APPEND QN_PC_REQUIRES ${module})
          endif()
        endif()
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "cmake/install.cmake: no rule to find '${lib}' for the installed package")
    endif()
  endif()
endforeach()
# One find_dependency line per package, even where several targets share it.
string(REPLACE "\n" ";" lines "${QN_PACKAGE_DEPENDENCIES}")
set(QN_PACKAGE_DEPENDENCIES)
set(seen)
foreach(line ${lines})
  if(line MATCHES "^find_dependency" AND line IN_LIST seen)
    continue()
  endif()
  list(APPEND seen "${line}")
  string(APPEND QN_PACKAGE_DEPENDENCIES "${line}\n")
endforeach()
list(REMOVE_DUPLICATES QN_PC_REQUIRES)
list(REMOVE_DUPLICATES QN_PC_LIBS)
list(JOIN QN_PC_REQUIRES " " QN_PC_REQUIRES)
list(JOIN QN_PC_LIBS " " QN_PC_LIBS)
string(APPEND QN_PC_LIBS " -pthread")

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuenorConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QuenorConfig.cmake INSTALL_DESTINATION ${QN_PACKAGE_DIR}
  PATH_VARS QN_PLUGIN_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuenorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuenorConfig.cmake ${CMAKE_BINARY_DIR}/QuenorConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/QuenorPlugin.cmake ${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map
  DESTINATION ${QN_PACKAGE_DIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/quenor.pc.in ${CMAKE_BINARY_DIR}/quenor.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quenor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
