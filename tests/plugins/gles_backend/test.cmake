# The GLSL generator's tests link its library; golden texts and the core programs are read from
# the source tree.
target_link_libraries(${QN_TEST_TARGET} PRIVATE gles_glsl)
target_compile_definitions(${QN_TEST_TARGET} PRIVATE QN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
