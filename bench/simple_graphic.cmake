# The GL back-end's library, on a real (headless) context for set-up and uploads.
target_link_libraries(${QN_TARGET} PRIVATE gles_renderer)
