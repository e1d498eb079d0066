#include "scene/components/camera.h"
#include "scene/components/decorator.h"
#include "scene/components/environment.h"
#include "scene/components/instance.h"
#include "scene/components/light.h"
#include "scene/components/metadata.h"
#include "scene/components/object.h"
#include "scene/components/script.h"
#include "scene/components/terrain.h"
#include "scene/components/transform.h"
#include "scene/graph/component_registry.h"
#include "scene/navigation/navigation.h"

namespace qn {

namespace {

template <typename T> ComponentFactory factory_of() {
	return [] { return std::shared_ptr<Component>(std::make_shared<T>()); };
}

// Most kinds live on a node that has a place in the world.
const std::vector<std::string> &needs_transform() {
	static const std::vector<std::string> list{"Transform"};
	return list;
}

// Attach masks: bit 0 the scene itself may carry the kind, bit 1 a node may.
constexpr int32_t kSceneLevel = 1;
constexpr int32_t kNodeLevel = 2;
constexpr int32_t kAnyLevel = kSceneLevel | kNodeLevel;

} // namespace

void RegisterCoreComponentFactories(ComponentRegistry *registry) {
	if (!registry)
		return;
	const std::vector<std::string> none;
	ComponentRegistry &r = *registry;
	r.Register("Environment", "Environment", factory_of<Environment>(), kSceneLevel, false, none);
	r.Register("Transform", "Transform", factory_of<Transform>(), kNodeLevel, false, none);
	r.Register("Light", "Light", factory_of<Light>(), kNodeLevel, false, needs_transform());
	r.Register("Camera", "Camera", factory_of<Camera>(), kNodeLevel, false, needs_transform());
	r.Register("Object", "Renderable", factory_of<Object>(), kNodeLevel, true, needs_transform());
	r.Register("Terrain", "Renderable", factory_of<Terrain>(), kNodeLevel, true, needs_transform());
	r.Register("Decorator", "Renderable", factory_of<Decorator>(), kNodeLevel, true, needs_transform());
	r.Register("Instance", "Instance", factory_of<Instance>(), kNodeLevel, true, needs_transform());
	// Scripts start without a path: a document or the host names the script afterwards.
	r.Register("LogicScript", "LogicScript", factory_of<LogicScript>(), kAnyLevel, true, none);
	r.Register("RenderScript", "RenderScript", factory_of<RenderScript>(), kAnyLevel, true, none);
	r.Register("Navigation", "Navigation", factory_of<Navigation>(), kAnyLevel, false, none);
	r.Register("Metadata", "Metadata", factory_of<Metadata>(), kAnyLevel, true, none);
}

} // namespace qn
