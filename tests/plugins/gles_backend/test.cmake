# The GLSL generator's tests link its library and EGL (the compile checks make their own
# contexts); golden texts and the core programs are read from the source tree.
target_link_libraries(${QN_TEST_TARGET} PRIVATE gles_glsl gles_native_textures OpenGL::EGL)
target_compile_definitions(${QN_TEST_TARGET} PRIVATE QN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The back-end's own tests drive its library on real GL and compare frames with PNG references
# through stb; the plug-in file is loaded through the plug-in host.
target_link_libraries(${QN_TEST_TARGET} PRIVATE gles_renderer PkgConfig::STB)
add_dependencies(${QN_TEST_TARGET} gles_backend)
target_compile_definitions(${QN_TEST_TARGET} PRIVATE QN_TEST_PLUGIN_DIR="$<TARGET_FILE_DIR:gles_backend>")
# The example host draws a frame with the plug-in; its test runs the program.
if(QN_BUILD_EXAMPLES)
  add_dependencies(${QN_TEST_TARGET} quenor_host)
  target_compile_definitions(${QN_TEST_TARGET} PRIVATE QN_EXAMPLE_HOST="$<TARGET_FILE:quenor_host>")
endif()
# The asset drawing tests load a PNG texture through the "STB" picture codec.
target_link_libraries(${QN_TEST_TARGET} PRIVATE Quenor::picture_codecs)
# The UI goldens draw Dear ImGui windows through the back-end.
target_link_libraries(${QN_TEST_TARGET} PRIVATE PkgConfig::IMGUI)
# Dear ImGui keeps "imgui.ini" in the working folder: each test process gets a folder of its own.
target_sources(${QN_TEST_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/private_working_folder.cpp)
