#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Camera;
class Component;
class Instance;
class Light;
class Object;
class Scene;
class Transform;

// The element of a scene: a named, numbered holder of components. A node has no place of its
// own; its transform, camera, light or geometry are components, and the four most read of them
// are found through cached positions in the component list.
//
// While the node belongs to a scene its setters are deferred onto the scene's call queue and land
// at the scene's commit; outside a scene they act at once. Getters always read at once.
class Node : public std::enable_shared_from_this<Node> {
public:
	enum Flag : uint8_t {
		Enabled = 1,
		Static = 2,
		DoNotSerialize = 4, // left out of scene documents
		DoNotInstantiate = 8,
		UseForNavigation = 16,
	};
	// The value of a cached component position that holds no component.
	static constexpr uint8_t kNoIndex = 255;

	Node() = default;
	explicit Node(std::string name) : name(std::move(name)) {}
	Node(const Node &) = delete;
	Node &operator=(const Node &) = delete;
	// The components lose their node link; the systems are not told.
	virtual ~Node();

	// Identity, read at once.
	const std::string &GetName() const { return name; }
	uint32_t GetUid() const { return uid; }
	bool IsEnabled() const { return (flags & Enabled) != 0; }
	bool IsStatic() const { return (flags & Static) != 0; }
	bool GetDoNotSerialize() const { return (flags & DoNotSerialize) != 0; }
	bool GetDoNotInstantiate() const { return (flags & DoNotInstantiate) != 0; }
	bool GetUseForNavigation() const { return (flags & UseForNavigation) != 0; }
	bool IsDoNotInstantiate() const { return GetDoNotInstantiate(); }
	bool IsUseForNavigation() const { return GetUseForNavigation(); }
	const std::shared_ptr<Node> &GetInstantiatedByNode() const { return instantiated_by_node; }
	const std::shared_ptr<Scene> &GetInstantiatedByScene() const { return instantiated_by_scene; }

	// Set by the scene only: the uid when it commits the node (0 when it commits its removal), the
	// scene link when the node is added to or removed from it.
	void SetUid(uint32_t value) { uid = value; }
	void SetScene(const std::shared_ptr<Scene> &owner) { scene = owner; }
	std::shared_ptr<Scene> GetScene() const { return scene.lock(); }

	// Deferred setters. Enabling or disabling a node of a scene hands its components to the scene
	// or withdraws them (a component disabled by itself stays out).
	void SetEnabled(bool enabled);
	void SetIsStatic(bool is_static);
	void SetDoNotSerialize(bool value);
	void SetDoNotInstantiate(bool value);
	void SetUseForNavigation(bool value);
	void SetName(const std::string &new_name);
	// Setting one of the two instantiated-by links releases the other.
	void SetInstantiatedByNode(std::shared_ptr<Node> by);
	void SetInstantiatedByScene(std::shared_ptr<Scene> by);
	// The same two links stored at once, for the instance system on the nodes it has just read.
	void ApplyInstantiatedByNode(std::shared_ptr<Node> by);
	void ApplyInstantiatedByScene(std::shared_ptr<Scene> by);

	// The component at the cached position of its kind (the last one of exactly that class);
	// empty when the node has none.
	std::shared_ptr<Transform> GetTransform() const;
	std::shared_ptr<Camera> GetCamera() const;
	std::shared_ptr<Object> GetObject() const;
	std::shared_ptr<Light> GetLight() const;
	// The component GetTransform answers, without taking a reference: for per-frame loops over
	// many nodes that keep the node alive otherwise. Null when the node has none; the caller casts
	// it to Transform.
	Component *GetTransformComponent() const {
		const uint8_t index = cached[CachedTransform];
		return index == kNoIndex ? nullptr : components[index].get();
	}
	// The first component of exactly the class Instance; not cached.
	std::shared_ptr<Instance> GetInstance() const;
	// The first component, in list order, of that aspect; empty when none.
	std::shared_ptr<Component> GetComponent(const std::string &aspect) const;
	const std::vector<std::shared_ptr<Component>> &GetComponents() const { return components; }
	// Every component of that aspect, in list order.
	std::vector<std::shared_ptr<Component>> GetComponents(const std::string &aspect) const;
	// True when every component is ready (and for a node without any).
	bool IsReady() const;

	// A node of the group that this node's Instance component produced, found as the group finds
	// it; empty without an Instance component, without a group or without a match.
	std::shared_ptr<Node> GetInstanceNode(const std::string &name) const;
	std::shared_ptr<Node> GetInstanceNode(const std::string &name, const std::shared_ptr<Node> &parent) const;
	std::shared_ptr<Node> GetInstanceNode(uint32_t uid) const;

	// Attaches the component at `index` (-1, or past the end, appends). A component that already
	// belongs to a scene is attached at that scene's commit, a fresh one at once; an enabled node
	// of a scene then hands it to the scene. A component of another node is left alone.
	void AddComponent(std::shared_ptr<Component> component, int index = -1);
	// Detaches a component of this node (at its scene's commit when it has one); the scene's
	// systems drop it. A component of another node is left alone.
	void RemoveComponent(std::shared_ptr<Component> component);

	uint8_t flags = Enabled;
	std::string name;
	std::weak_ptr<Scene> scene;

private:
	enum CachedKind : uint8_t { CachedTransform, CachedCamera, CachedObject, CachedLight, CachedKinds };

	template <typename F> void ApplyOrQueue(F apply);
	void SetFlag(Flag flag, bool value);
	void ApplyEnabled(bool enabled);
	void Attach(const std::shared_ptr<Component> &component, int index);
	void Detach(const std::shared_ptr<Component> &component);
	void RescanCachedIndices();
	template <typename T> std::shared_ptr<T> GetCached(CachedKind kind) const;

	uint32_t uid = 0;
	std::vector<std::shared_ptr<Component>> components;
	uint8_t cached[CachedKinds] = {kNoIndex, kNoIndex, kNoIndex, kNoIndex};
	std::shared_ptr<Node> instantiated_by_node;
	std::shared_ptr<Scene> instantiated_by_scene;
};

} // namespace qn
