# The WAV tests use the codec's classes directly and load the real plug-in.
target_link_libraries(${QN_TEST_TARGET} PRIVATE riff_sound_reader_codec)
add_dependencies(${QN_TEST_TARGET} riff_sound_reader)
target_compile_definitions(${QN_TEST_TARGET} PRIVATE QN_TEST_PLUGIN_FILE="$<TARGET_FILE:riff_sound_reader>")
