# The render-side scene tests use the renderer tests' environment, which decodes with the "STB"
# picture codec.
target_link_libraries(${QN_TEST_TARGET} PRIVATE Quenor::picture_codecs)
# The debug panels' tests draw with Dear ImGui themselves.
target_link_libraries(${QN_TEST_TARGET} PRIVATE PkgConfig::IMGUI)
