/*
 * Loads the scene file named by an instance component into the owning scene, and takes its nodes
 * out again when the component leaves. Instantiation comes before the base class adopts the
 * component, and removal of the nodes before the base class releases it. The group stored on the
 * component is the record of what was read, and Deinstantiate works from that alone. The scene is
 * held weakly, so it is locked for each use and may turn out to be gone.
 */
#include "scene/components/instance_system.h"

#include "engine/render/render_system.h"
#include "files/path.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/profiler.h"
#include "scene/components/instance.h"
#include "scene/components/transform.h"
#include "scene/documents/scene_serializer.h"
#include "scene/graph/component.h"
#include "scene/graph/group.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"

namespace qn {

InstanceSystem::InstanceSystem(std::weak_ptr<Scene> scene, std::shared_ptr<RenderSystem> render_system)
	: scene(std::move(scene)), render_system(std::move(render_system)) {
	type = FindSystemType("InstanceSystem");
}

InstanceSystem::~InstanceSystem() {
	for (const auto &weak : held)
		if (const std::shared_ptr<Instance> instance = weak.lock())
			instance->SetGroup(nullptr);
}

const std::string &InstanceSystem::GetAspect() const {
	static const std::string aspect("Instance");
	return aspect;
}

void InstanceSystem::AddComponent(const std::shared_ptr<Component> &component) {
	if (!component || component->GetSystem() || component->GetAspect() != GetAspect())
		return;
	if (const auto instance = std::dynamic_pointer_cast<Instance>(component)) {
		// The result is not needed here: a component whose file failed to load is still adopted,
		// and its load state carries the failure.
		Instantiate(*instance);
		held.push_back(instance);
	}
	SceneSystem::AddComponent(component);
}

void InstanceSystem::RemoveComponent(const std::shared_ptr<Component> &component) {
	if (!component || component->GetSystem().get() != this)
		return;
	if (auto *instance = dynamic_cast<Instance *>(component.get())) {
		Deinstantiate(*instance);
		// Entries whose component has already been destroyed are swept out in the same pass.
		std::erase_if(held, [instance](const std::weak_ptr<Instance> &weak) {
			const auto locked = weak.lock();
			return !locked || locked.get() == instance;
		});
	}
	SceneSystem::RemoveComponent(component);
}

bool InstanceSystem::Instantiate(Instance &instance) {
	ProfileSection section("InstanceSystem.Instantiate");
	const std::shared_ptr<Node> instance_node = instance.GetNode();
	const std::shared_ptr<Scene> instance_scene = instance.scene.lock();

	// Comes before the depth check and the load, so the old nodes are gone even when nothing new
	// is read.
	Deinstantiate(instance);

	const std::string &path = instance.GetPath();
	// With the default limit of 4, instances at depths 0 to 3 are read and one at depth 4 is not.
	// This is also what ends the recursion when a file instantiates itself.
	if (instance.GetDepth() >= max_depth) {
		debug(format("Not instantiating '%1' as maximum depth of %2 has been reached").arg(path).arg(instance.GetDepth()));
		return true;
	}

	const std::shared_ptr<Scene> target = scene.lock();
	debug(format("Instantiating '%1' current depth is %2").arg(path).arg(instance.GetDepth()));
	SceneDeserializationContext context(render_system, int32_t(instance.GetDepth() + 1));
	// Side files (decorator data) are found beside the instantiated document, as when it is
	// loaded as a scene; a document cannot name one outside that folder.
	context.dependencies_path = CutFileName(path);
	if (!target || !LoadSceneFromFile(path, *target, DocumentFormatUnknown, &context)) {
		instance.SetLoadState(Instance::LoadFailed);
		return false;
	}

	auto group = std::make_shared<Group>();
	for (const auto &node : context.GetNodes())
		group->AddNode(node);
	for (const auto &node : group->GetNodes()) {
		if (instance_node) {
			node->ApplyInstantiatedByNode(instance_node);
			// Only the file's roots hang under the instance; a node whose parent was read with it
			// keeps that parent.
			if (const std::shared_ptr<Transform> transform = node->GetTransform(); transform && !transform->GetParent())
				transform->SetParent(instance_node);
		} else {
			node->ApplyInstantiatedByScene(instance_scene ? instance_scene : target);
		}
	}
	for (const auto &take : context.takes)
		group->AddTake(take);
	instance.SetGroup(std::move(group));
	return true;
}

void InstanceSystem::Deinstantiate(Instance &instance) {
	ProfileSection section("InstanceSystem.Deinstantiate");
	if (!instance.GetGroup())
		return;
	// When the scene has already gone there is nothing to remove the nodes from, but the group is
	// still dropped below so that it no longer keeps them alive.
	if (const std::shared_ptr<Scene> owner = scene.lock())
		for (const auto &node : instance.GetGroup()->GetNodes())
			owner->RemoveNode(node);
	instance.SetGroup(nullptr);
}

} // namespace qn
