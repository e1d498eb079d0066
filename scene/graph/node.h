#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Component;
class Light;
class Scene;
class Transform;

// A node of a scene: a name, flags and the components it carries. This first form holds what
// the render system reads and what the reflected node fields reach; the scene graph grows it.
class Node : public std::enable_shared_from_this<Node> {
public:
	enum Flag : uint8_t {
		Enabled = 1,
		Static = 2,
		Transient = 4,
		DoNotInstantiate = 8,
		UseForNavigation = 16,
	};

	Node() = default;
	explicit Node(std::string name) : name(std::move(name)) {}
	Node(const Node &) = delete;
	Node &operator=(const Node &) = delete;

	// Attaches the component to this node (the component's node link points here); an enabled
	// node of a scene hands it to the scene.
	void AddComponent(const std::shared_ptr<Component> &component);
	const std::vector<std::shared_ptr<Component>> &GetComponents() const { return components; }

	// The node's component of that kind; empty when it has none.
	std::shared_ptr<Light> GetLight() const;
	std::shared_ptr<Transform> GetTransform() const;

	std::shared_ptr<Scene> GetScene() const { return scene.lock(); }

	bool IsEnabled() const { return (flags & Enabled) != 0; }
	bool IsStatic() const { return (flags & Static) != 0; }
	bool IsDoNotInstantiate() const { return (flags & DoNotInstantiate) != 0; }
	bool IsUseForNavigation() const { return (flags & UseForNavigation) != 0; }
	const std::string &GetName() const { return name; }

	// The setters act at once while the node belongs to no scene and are queued on its scene's
	// call queue otherwise, landing at the scene's commit. Enabling or disabling a node of a
	// scene hands its components to the scene or withdraws them.
	void SetEnabled(bool enabled);
	void SetIsStatic(bool is_static);
	void SetName(const std::string &new_name);
	void SetDoNotInstantiate(bool value);
	void SetUseForNavigation(bool value);

	uint8_t flags = Enabled;
	std::string name;
	std::weak_ptr<Scene> scene;

private:
	template <typename F> void ApplyOrQueue(F apply);
	void SetFlag(Flag flag, bool value);
	void ApplyEnabled(bool enabled);

	std::vector<std::shared_ptr<Component>> components;
	// Where the Light and the Transform sit in `components`; -1 for none.
	int32_t light_index = -1;
	int32_t transform_index = -1;
};

} // namespace qn
