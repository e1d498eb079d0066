# The GLSL generator is part of the gles_backend sources; the programs come from the source tree.
target_link_libraries(${QN_TARGET} PRIVATE gles_glsl)
target_compile_definitions(${QN_TARGET} PRIVATE QN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
