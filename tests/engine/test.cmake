# The renderer tests decode their texture files with the "STB" picture codec.
target_link_libraries(${QN_TEST_TARGET} PRIVATE Quenor::picture_codecs)
