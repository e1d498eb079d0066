# The codec's classes come from the riff_sound_reader plug-in's library.
target_link_libraries(${QN_TARGET} PRIVATE riff_sound_reader_codec)
