/*
 * Draws an overlay's queued primitives over the frame and clears the queue after it. A draw picks
 * its matrices by `is_2d`, hands the queue to the engine and puts the renderer's projection back.
 */
#include "scene/graph/scene_overlay.h"

#include "engine/render/render_system.h"
#include "engine/renderer/renderer.h"
#include "reflection/type_registry.h"
#include "scene/documents/scene_type_names.h"

namespace qn {

SimpleGraphicSceneOverlay::SimpleGraphicSceneOverlay(bool is_2d) : is_2d(is_2d) {
	if (g_type_registry)
		type = g_type_registry->GetType<SimpleGraphicSceneOverlay>();
}

void SimpleGraphicSceneOverlay::SetIs2DOverlay(bool value) {
	ApplyOrQueue(*this, [value](SimpleGraphicSceneOverlay &overlay) { overlay.is_2d = value; });
}

void SimpleGraphicSceneOverlay::DrawAfterRenderables(RenderSystem &render_system) {
	const std::shared_ptr<Renderer> renderer = render_system.renderer;
	if (!renderer)
		return;
	// Read before either branch changes the matrices and set again after the draw, so what is
	// drawn next starts from the same projection.
	const Matrix44 projection = renderer->projection_matrix;
	if (is_2d) {
		renderer->Set2DMatrices(true);
	} else {
		renderer->SetPreviousModelMatrix(Matrix4::Identity);
		renderer->SetModelMatrix(Matrix4::Identity);
	}
	// Set at each draw, so the mode decides and overrides an earlier SetTextSnapping.
	engine.SetTextSnapping(is_2d);
	// Called on the render thread, where the posted draw runs at once.
	engine.PostDraw(render_system);
	renderer->SetProjectionMatrix(projection);
}

void SimpleGraphicSceneOverlay::OnPostRenderFrame(RenderSystem &) { engine.PostClear(); }

} // namespace qn
