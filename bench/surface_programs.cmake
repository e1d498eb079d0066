# The GLSL generator is part of the gles_backend sources.
target_link_libraries(${QN_TARGET} PRIVATE gles_glsl)
