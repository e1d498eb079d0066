target_link_libraries(${QN_TARGET} PRIVATE Quenor::picture_codecs)
