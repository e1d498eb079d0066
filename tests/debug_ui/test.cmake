# The debug UI's tests drive Dear ImGui contexts themselves.
target_link_libraries(${QN_TEST_TARGET} PRIVATE PkgConfig::IMGUI)
target_compile_definitions(${QN_TEST_TARGET} PRIVATE QN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  QN_DEFAULT_FONT="${QN_DEFAULT_FONT}")
