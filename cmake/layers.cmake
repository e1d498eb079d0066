# The engine's layers, lowest first. Each layer is one folder and one object library built from
# every source under that folder (new files are picked up without editing this file). A layer
# links the layer beneath it and only the third-party libraries its own code uses; quenor_core,
# the one static library users link, is built from the objects of all of them.
#
# A layer's public headers form its header set: each must compile on its own with nothing but
# the layer's own usage requirements (the <layer>_verify_interface_header_sets targets check
# that). Headers under a detail/ or linux/ folder are private: not in the set, never installed.
# cmake/check_layers.cmake fails the build on an include that goes up a layer.
set(QN_LAYERS foundation files reflection platform picture engine scene debug_ui core)

# qn_add_layer(<folder> [PUBLIC <libraries>...] [PRIVATE <libraries>...]
#              [SYSTEM_INCLUDES <folders>...] [SOURCES <extra sources>...])
function(qn_add_layer name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;SYSTEM_INCLUDES;SOURCES" ${ARGN})
  set(target qn_layer_${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.h)
  set(public_headers)
  foreach(header ${headers})
    if(NOT header MATCHES "/(detail|linux)/")
      list(APPEND public_headers ${header})
    endif()
  endforeach()

  add_library(${target} OBJECT ${sources} ${ARG_SOURCES})
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${CMAKE_SOURCE_DIR} FILES ${public_headers})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    VERIFY_INTERFACE_HEADER_SETS ${QN_VERIFY_HEADERS})
  target_compile_options(${target} PRIVATE ${QN_WARNINGS})
  if(ARG_SYSTEM_INCLUDES)
    target_include_directories(${target} SYSTEM PRIVATE ${ARG_SYSTEM_INCLUDES})
  endif()

  # The layer beneath, and through it every lower one.
  get_property(layers GLOBAL PROPERTY QN_LAYER_TARGETS)
  if(layers)
    list(GET layers -1 below)
    target_link_libraries(${target} PUBLIC ${below})
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})

  set_property(GLOBAL APPEND PROPERTY QN_LAYER_TARGETS ${target})
  set_property(GLOBAL APPEND PROPERTY QN_PUBLIC_HEADERS ${public_headers})
  set_property(GLOBAL APPEND PROPERTY QN_LAYER_PUBLIC_LIBS ${ARG_PUBLIC})
  set_property(GLOBAL APPEND PROPERTY QN_LAYER_PRIVATE_LIBS ${ARG_PRIVATE})
endfunction()

# quenor_core: the objects of every layer in one static archive, with the union of their
# third-party libraries (the private ones only for linking).
function(qn_add_core_library)
  get_property(layers GLOBAL PROPERTY QN_LAYER_TARGETS)
  get_property(public_libs GLOBAL PROPERTY QN_LAYER_PUBLIC_LIBS)
  get_property(private_libs GLOBAL PROPERTY QN_LAYER_PRIVATE_LIBS)
  list(REMOVE_DUPLICATES public_libs)
  list(REMOVE_DUPLICATES private_libs)
  add_library(quenor_core STATIC)
  add_library(Quenor::core ALIAS quenor_core)
  foreach(layer ${layers})
    target_sources(quenor_core PRIVATE $<TARGET_OBJECTS:${layer}>)
  endforeach()
  target_include_directories(quenor_core PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/quenor>)
  target_link_libraries(quenor_core PUBLIC ${public_libs} PRIVATE ${private_libs})
  set_target_properties(quenor_core PROPERTIES LINKER_LANGUAGE CXX EXPORT_NAME core)

  # The include check runs with every build: a source that includes a layer above its own, or
  # a public header that includes a private or OS header, fails it.
  set(stamp ${CMAKE_BINARY_DIR}/layer_check.stamp)
  set(checked)
  foreach(layer ${QN_LAYERS})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${layer}/*.h ${CMAKE_SOURCE_DIR}/${layer}/*.cpp)
    list(APPEND checked ${files})
  endforeach()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DQN_SOURCE=${CMAKE_SOURCE_DIR} "-DQN_LAYERS=${QN_LAYERS}" -DQN_STAMP=${stamp}
      -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    DEPENDS ${checked} ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that includes only go down the layers"
    VERBATIM)
  add_custom_target(qn_check_layers ALL DEPENDS ${stamp})
  add_dependencies(quenor_core qn_check_layers)

  # Every public header compiled on its own, with every build (QN_VERIFY_HEADERS).
  if(QN_VERIFY_HEADERS)
    add_custom_target(qn_verify_headers ALL)
    foreach(layer ${layers})
      add_dependencies(qn_verify_headers ${layer}_verify_interface_header_sets)
    endforeach()
  endif()
endfunction()
