# The raw anchors use AGG's FreeType font engine directly.
target_link_libraries(${QN_TARGET} PRIVATE Quenor::agg_font_freetype PkgConfig::LIBAGG Freetype::Freetype)
