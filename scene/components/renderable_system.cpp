#include "scene/components/renderable_system.h"

#include "engine/render/render_system.h"
#include "scene/components/environment.h"
#include "scene/components/light_system.h"
#include "scene/graph/node.h"

namespace qn {

RenderableSystem::RenderableSystem(std::shared_ptr<RenderSystem> render_system, bool update_as_task)
	: render_system(std::move(render_system)), update_as_task(update_as_task) {
	type = FindSystemType("RenderableSystem");
}

const std::string &RenderableSystem::GetAspect() const {
	static const std::string aspect("Renderable");
	return aspect;
}

void RenderableSystem::AddComponent(const std::shared_ptr<Component> &) {}

void RenderableSystem::RemoveComponent(const std::shared_ptr<Component> &) {}

void RenderableSystem::SetFrameContext(std::shared_ptr<Node> camera, std::shared_ptr<LightSystem> light_system,
	std::shared_ptr<Environment> environment) {
	frame_context.camera = std::move(camera);
	frame_context.light_system = std::move(light_system);
	frame_context.environment = std::move(environment);
}

} // namespace qn
