# The picture tests load and save files through the STB codec (and ask stb_image itself why it
# refuses a file), look inside the AGG renderers, draw the same shapes and texts with raw AGG and
# its FreeType font engine, read the default font from the core archive and compare with
# reference pictures read from the source tree.
target_link_libraries(${QN_TEST_TARGET} PRIVATE Quenor::picture_codecs Quenor::agg_font_freetype PkgConfig::LIBAGG
  Freetype::Freetype PkgConfig::STB)
target_compile_definitions(${QN_TEST_TARGET} PRIVATE QN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
