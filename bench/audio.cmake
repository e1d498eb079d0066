# The audio codec plug-ins are loaded from their files; the Ogg file is encoded at start.
add_dependencies(${QN_TARGET} vorbis_sound_reader module_sound_reader)
target_link_libraries(${QN_TARGET} PRIVATE PkgConfig::VORBISENC)
target_compile_definitions(${QN_TARGET} PRIVATE
  QN_VORBIS_PLUGIN="$<TARGET_FILE:vorbis_sound_reader>" QN_MODULE_PLUGIN="$<TARGET_FILE:module_sound_reader>")
