#pragma once

namespace qn {

// Lets the render system read the scene's lights and transforms (qn::g_scene_render_hooks):
// start-up calls it, and so do tests that draw scene objects without a start-up.
void InstallSceneRenderHooks();

} // namespace qn
