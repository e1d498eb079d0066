# The debug UI's tests drive Dear ImGui contexts themselves.
target_link_libraries(${QN_TEST_TARGET} PRIVATE PkgConfig::IMGUI)
target_compile_definitions(${QN_TEST_TARGET} PRIVATE QN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  QN_DEFAULT_FONT="${QN_DEFAULT_FONT}")
# The debugger's tests draw render systems over the renderer tests' environment, which decodes
# with the "STB" picture codec.
target_link_libraries(${QN_TEST_TARGET} PRIVATE Quenor::picture_codecs)
# Dear ImGui keeps "imgui.ini" in the working folder: each test process gets a folder of its own.
target_sources(${QN_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/private_working_folder.cpp)
