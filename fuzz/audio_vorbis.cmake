# The codec's classes come from the vorbis_sound_reader plug-in's library.
target_link_libraries(${QN_TARGET} PRIVATE vorbis_sound_reader_codec)
