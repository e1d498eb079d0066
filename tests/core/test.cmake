# The plug-in tests look into the debug UI's ImGui context.
target_link_libraries(${QN_TEST_TARGET} PRIVATE PkgConfig::IMGUI)
