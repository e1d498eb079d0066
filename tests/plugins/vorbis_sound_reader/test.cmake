# The Ogg Vorbis tests use the codec's classes directly, load the real plug-in, encode their
# files with libvorbisenc and compare with the reference decoder, libvorbisfile.
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
target_link_libraries(${QN_TEST_TARGET} PRIVATE vorbis_sound_reader_codec PkgConfig::VORBISENC PkgConfig::VORBISFILE)
add_dependencies(${QN_TEST_TARGET} vorbis_sound_reader)
target_compile_definitions(${QN_TEST_TARGET} PRIVATE QN_TEST_PLUGIN_FILE="$<TARGET_FILE:vorbis_sound_reader>")
