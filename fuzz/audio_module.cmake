# The codec's classes come from the module_sound_reader plug-in's library.
target_link_libraries(${QN_TARGET} PRIVATE module_sound_reader_codec)
