# The picture tests load and save files through the STB codec, and look inside the AGG renderers.
target_link_libraries(${QN_TEST_TARGET} PRIVATE Quenor::picture_codecs PkgConfig::LIBAGG)
