# The embedded core archive: resources/core/ is packed into core.zip at build time and its bytes
# are linked into quenor_core through an assembler .incbin (fast for archives of a few MB).
set(QN_CORE_RESOURCES ${CMAKE_SOURCE_DIR}/resources/core)
set(QN_CORE_ARCHIVE ${QN_GENERATED_DIR}/core_archive/core.zip)
set(QN_CORE_ARCHIVE_ASM ${QN_GENERATED_DIR}/core_archive/core_archive.S)
file(GLOB_RECURSE QN_CORE_RESOURCE_FILES CONFIGURE_DEPENDS ${QN_CORE_RESOURCES}/*)

add_custom_command(
  OUTPUT ${QN_CORE_ARCHIVE} ${QN_CORE_ARCHIVE_ASM}
  COMMAND ${CMAKE_COMMAND} -DQN_SOURCE=${QN_CORE_RESOURCES} -DQN_STAGE=${QN_GENERATED_DIR}/core_archive/stage
    -DQN_OUTPUT=${QN_CORE_ARCHIVE} -DQN_ASM=${QN_CORE_ARCHIVE_ASM}
    -DQN_TEMPLATE=${CMAKE_CURRENT_LIST_DIR}/core_archive.S.in -DQN_SHA=${QN_BUILD_SHA}
    -DQN_DEFAULT_FONT=${QN_DEFAULT_FONT} -DQN_DEFAULT_FONT_NOTICE=${QN_DEFAULT_FONT_NOTICE}
    -DQN_NOISE_SCRIPT=${CMAKE_SOURCE_DIR}/scripts/make_noise_texture
    -P ${CMAKE_CURRENT_LIST_DIR}/pack_core_archive.cmake
  DEPENDS ${QN_CORE_RESOURCE_FILES} ${QN_DEFAULT_FONT} ${QN_DEFAULT_FONT_NOTICE} ${CMAKE_CURRENT_LIST_DIR}/pack_core_archive.cmake
    ${CMAKE_SOURCE_DIR}/scripts/make_noise_texture
    ${CMAKE_CURRENT_LIST_DIR}/core_archive.S.in
  COMMENT "Packing the core resources into core.zip"
  VERBATIM)
set_source_files_properties(${QN_CORE_ARCHIVE_ASM} PROPERTIES GENERATED ON OBJECT_DEPENDS ${QN_CORE_ARCHIVE})
set_source_files_properties(${QN_CORE_ARCHIVE} PROPERTIES HEADER_FILE_ONLY ON GENERATED ON)
list(APPEND QN_GENERATED_SOURCES ${QN_CORE_ARCHIVE_ASM} ${QN_CORE_ARCHIVE})
