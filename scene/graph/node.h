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
// the render system reads; the scene-graph issues grow it.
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

	// Attaches the component to this node (the component's node link points here).
	void AddComponent(const std::shared_ptr<Component> &component);
	const std::vector<std::shared_ptr<Component>> &GetComponents() const { return components; }

	// The node's component of that kind; empty when it has none.
	std::shared_ptr<Light> GetLight() const;
	std::shared_ptr<Transform> GetTransform() const;

	uint8_t flags = Enabled;
	std::string name;
	std::weak_ptr<Scene> scene;

private:
	std::vector<std::shared_ptr<Component>> components;
	// Where the Light and the Transform sit in `components`; -1 for none.
	int32_t light_index = -1;
	int32_t transform_index = -1;
};

} // namespace qn
