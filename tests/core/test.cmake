# The plug-in tests look into the debug UI's ImGui context.
target_link_libraries(${QN_TEST_TARGET} PRIVATE PkgConfig::IMGUI)
# Dear ImGui keeps "imgui.ini" in the working folder: each test process gets a folder of its own.
target_sources(${QN_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/private_working_folder.cpp)
