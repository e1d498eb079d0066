#include "engine/render/render_system.h"
#include "engine/renderer/renderer.h"
#include "foundation/profiler.h"

namespace qn {

// Apart from the rest of frame drawing so that programs drawing frames without lights link
// without the lit paths.
void RenderSystem::DrawRenderables(const std::vector<std::shared_ptr<Renderable>> &renderables,
	LightSystem &light_system) {
	ProfileSection section("RenderSystem.DrawRenderables");
	primitive_lists.Clear();
	{
		ProfileSection build("RenderSystem.DrawRenderables.BuildFrustumPrimitiveLists");
		const Matrix4 view = renderer->view_matrix;
		CullAndPushRenderables(renderables, frustum, view, frustum, view, primitive_lists);
	}
	if (technique == TechniqueDeferred) {
		ProfileSection draw("RenderSystem.DrawRenderables.DrawPrimitiveListsDeferred");
		DrawPrimitiveListsDeferred(renderables, light_system, primitive_lists);
	} else {
		ProfileSection draw("RenderSystem.DrawRenderables.DrawPrimitiveListsForward");
		DrawPrimitiveListsForward(renderables, light_system, primitive_lists);
	}
	ProfileSection signal("RenderSystem.DrawRenderables.renderables_drawn_signal");
	renderables_drawn_signal.Emit(*this);
}

} // namespace qn
