# The picture tests load and save files through the STB codec, and look inside the AGG renderers.
target_link_libraries(${QN_TEST_TARGET} PRIVATE Quenor::picture_codecs PkgConfig::LIBAGG)
# The reference pictures are read from the source tree.
target_compile_definitions(${QN_TEST_TARGET} PRIVATE QN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
