# The GL back-end's library: the draw path runs through the real back-end with its GL table
# pointed at empty functions.
target_link_libraries(${QN_TARGET} PRIVATE gles_renderer)
