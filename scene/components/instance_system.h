#pragma once

#include "scene/graph/scene_system.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Instance;
class RenderSystem;
class Scene;

// Reads the scene documents named by Instance components into the scene that holds them. An
// instance is read when this system adopts it (while the scene commits, on the committing
// thread); the nodes and takes read go into a group kept by the component, and the nodes read are
// removed again when the component leaves the system. Instances inside instantiated documents
// are read in turn, down to `max_depth`.
class InstanceSystem : public SceneSystem {
public:
	InstanceSystem(std::weak_ptr<Scene> scene, std::shared_ptr<RenderSystem> render_system);
	// Drops the groups of the instances still held: a node read by an instance links back to the
	// instance's node, which would otherwise keep both alive after their scene has gone.
	~InstanceSystem() override;

	const std::string &GetAspect() const override;
	// Adopts an Instance component that no system holds yet, instantiating it first; ignores
	// every other kind.
	void AddComponent(const std::shared_ptr<Component> &component) override;
	// Deinstantiates and lets go of a component this system holds; nothing for the others.
	void RemoveComponent(const std::shared_ptr<Component> &component) override;

	// Reads the instance's path into the scene (after removing a previous instantiation). False
	// only when the file cannot be loaded; at the depth limit nothing is read and the answer is
	// true.
	bool Instantiate(Instance &instance);
	// Removes the nodes of the instance's group from the scene and drops the group.
	void Deinstantiate(Instance &instance);

	std::weak_ptr<Scene> scene;
	std::shared_ptr<RenderSystem> render_system;
	// How deep instances of instances are read.
	uint32_t max_depth = 4;

private:
	std::vector<std::weak_ptr<Instance>> held;
};

} // namespace qn
