# The GL back-end's library, on a real (headless) context for set-up; Dear ImGui for the anchor.
target_link_libraries(${QN_TARGET} PRIVATE gles_renderer PkgConfig::IMGUI)
