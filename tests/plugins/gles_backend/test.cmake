# The GLSL generator's tests link its library and EGL (the compile checks make their own
# contexts); golden texts and the core programs are read from the source tree.
target_link_libraries(${QN_TEST_TARGET} PRIVATE gles_glsl gles_native_textures OpenGL::EGL)
target_compile_definitions(${QN_TEST_TARGET} PRIVATE QN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
