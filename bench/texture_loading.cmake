# Textures are decoded by the "STB" picture codec; the renderer is the tests' recording back-end.
target_link_libraries(${QN_TARGET} PRIVATE Quenor::picture_codecs)
