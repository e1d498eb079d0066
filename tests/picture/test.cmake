target_link_libraries(${QN_TEST_TARGET} PRIVATE Quenor::picture_codecs)
