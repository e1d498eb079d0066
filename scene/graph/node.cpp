/*
 * Keeps a node's flags, name, links and component list, and keeps its scene informed of component
 * changes. Outside a scene a change runs at once; inside one it goes onto the scene's call queue.
 * The property setters ask the node for that scene, AddComponent and RemoveComponent ask the
 * component. Attach and Detach are the only places that change the list, and both then rebuild the
 * cached positions that the typed getters use as indices.
 */
#include "scene/graph/node.h"

#include "scene/components/camera.h"
#include "scene/components/instance.h"
#include "scene/components/light.h"
#include "scene/components/object.h"
#include "scene/components/transform.h"
#include "scene/graph/component.h"
#include "scene/graph/group.h"
#include "scene/graph/scene.h"

#include <algorithm>
#include <typeinfo>

namespace qn {

// Components are shared and can outlive the node, so each one's link is cleared here.
Node::~Node() {
	for (const auto &component : components)
		Component::SetNode(component, nullptr);
}

// A setter of a node in a live scene waits for the scene's commit; the queued call holds a weak
// link, so a node dropped before the commit is not written after it died.
template <typename F> void Node::ApplyOrQueue(F apply) {
	const auto owner = GetScene();
	if (!owner) {
		apply(*this);
		return;
	}
	// The call is made on the node as it is at the commit, so `apply` must own what it uses: the
	// setters below capture their arguments by value.
	owner->call_queue.push([weak = weak_from_this(), apply = std::move(apply)] {
		if (const auto node = weak.lock())
			apply(*node);
	});
}

// The bit operators promote to int, hence the casts back. Clearing Static (2) from flags 3
// computes 3 & ~2 and leaves 1, which is Enabled alone.
void Node::SetFlag(Flag flag, bool value) { flags = value ? uint8_t(flags | flag) : uint8_t(flags & ~flag); }

void Node::ApplyEnabled(bool enabled) {
	// Without this check a repeated SetEnabled(true) would hand every component to the scene a
	// second time. The comparison is made when the call runs, not when it is queued, so disabling
	// and then enabling in one frame both take effect.
	if (IsEnabled() == enabled)
		return;
	SetFlag(Enabled, enabled);
	const auto owner = GetScene();
	if (!owner)
		return;
	for (const auto &component : components) {
		if (enabled)
			owner->AddComponent(component);
		else
			owner->RemoveComponent(component);
	}
}

void Node::SetEnabled(bool enabled) {
	ApplyOrQueue([enabled](Node &node) { node.ApplyEnabled(enabled); });
}

void Node::SetIsStatic(bool is_static) {
	ApplyOrQueue([is_static](Node &node) { node.SetFlag(Static, is_static); });
}

void Node::SetDoNotSerialize(bool value) {
	ApplyOrQueue([value](Node &node) { node.SetFlag(DoNotSerialize, value); });
}

void Node::SetDoNotInstantiate(bool value) {
	ApplyOrQueue([value](Node &node) { node.SetFlag(DoNotInstantiate, value); });
}

void Node::SetUseForNavigation(bool value) {
	ApplyOrQueue([value](Node &node) { node.SetFlag(UseForNavigation, value); });
}

void Node::SetName(const std::string &new_name) {
	ApplyOrQueue([new_name](Node &node) { node.name = new_name; });
}

void Node::SetInstantiatedByNode(std::shared_ptr<Node> by) {
	// The queued call holds a strong reference, so the instantiating node stays alive until the
	// commit, and afterwards through this node's own link.
	ApplyOrQueue([by = std::move(by)](Node &node) { node.ApplyInstantiatedByNode(by); });
}

void Node::SetInstantiatedByScene(std::shared_ptr<Scene> by) {
	ApplyOrQueue([by = std::move(by)](Node &node) { node.ApplyInstantiatedByScene(by); });
}

void Node::ApplyInstantiatedByNode(std::shared_ptr<Node> by) {
	instantiated_by_node = std::move(by);
	instantiated_by_scene.reset();
}

void Node::ApplyInstantiatedByScene(std::shared_ptr<Scene> by) {
	instantiated_by_scene = std::move(by);
	instantiated_by_node.reset();
}

template <typename T> std::shared_ptr<T> Node::GetCached(CachedKind kind) const {
	const uint8_t index = cached[kind];
	// The static cast relies on RescanCachedIndices, which stores a position only for the exact
	// class. It also relies on the position being current, so a change to the list must be
	// followed by a rescan.
	return index == kNoIndex ? nullptr : std::static_pointer_cast<T>(components[index]);
}

std::shared_ptr<Transform> Node::GetTransform() const { return GetCached<Transform>(CachedTransform); }
std::shared_ptr<Camera> Node::GetCamera() const { return GetCached<Camera>(CachedCamera); }
std::shared_ptr<Object> Node::GetObject() const { return GetCached<Object>(CachedObject); }
std::shared_ptr<Light> Node::GetLight() const { return GetCached<Light>(CachedLight); }

std::shared_ptr<Instance> Node::GetInstance() const {
	// typeid on a reference gives the dynamic class, so a subclass of Instance is passed over. The
	// dereference needs no null check because AddComponent turns empty pointers away.
	for (const auto &component : components)
		if (const Component &c = *component; typeid(c) == typeid(Instance))
			return std::static_pointer_cast<Instance>(component);
	return nullptr;
}

std::shared_ptr<Component> Node::GetComponent(const std::string &aspect) const {
	for (const auto &component : components)
		if (component->GetAspect() == aspect)
			return component;
	return nullptr;
}

std::vector<std::shared_ptr<Component>> Node::GetComponents(const std::string &aspect) const {
	std::vector<std::shared_ptr<Component>> out;
	for (const auto &component : components)
		if (component->GetAspect() == aspect)
			out.push_back(component);
	return out;
}

bool Node::IsReady() const {
	return std::all_of(components.begin(), components.end(), [](const auto &c) { return c->IsReady(); });
}

namespace {

// The argument types pick the Group::GetNode overload: a name, a name with a parent, or a uid. One
// body thus serves the three GetInstanceNode functions.
template <typename... Args> std::shared_ptr<Node> find_instance_node(const Node &node, const Args &...args) {
	const auto instance = node.GetInstance();
	const auto &group = instance ? instance->GetGroup() : nullptr;
	return group ? group->GetNode(args...) : nullptr;
}

} // namespace

std::shared_ptr<Node> Node::GetInstanceNode(const std::string &name) const { return find_instance_node(*this, name); }

std::shared_ptr<Node> Node::GetInstanceNode(const std::string &name, const std::shared_ptr<Node> &parent) const {
	return find_instance_node(*this, name, parent);
}

std::shared_ptr<Node> Node::GetInstanceNode(uint32_t uid) const { return find_instance_node(*this, uid); }

// The cache holds exact classes: a subclass of Transform is not the node's transform. Positions
// past the last one a byte holds are not cached.
void Node::RescanCachedIndices() {
	std::fill(std::begin(cached), std::end(cached), kNoIndex);
	// Position 255 is the "none" mark, so 254 is the last one cached. The loop does not stop at a
	// match, so the last component of a class wins: Transform, Camera, Transform gives 2 for the
	// transform, 1 for the camera and 255 for object and light.
	for (size_t i = 0; i < components.size() && i < kNoIndex; ++i) {
		const Component &component = *components[i];
		const std::type_info &type = typeid(component);
		if (type == typeid(Transform))
			cached[CachedTransform] = uint8_t(i);
		else if (type == typeid(Camera))
			cached[CachedCamera] = uint8_t(i);
		else if (type == typeid(Object))
			cached[CachedObject] = uint8_t(i);
		else if (type == typeid(Light))
			cached[CachedLight] = uint8_t(i);
	}
}

void Node::Attach(const std::shared_ptr<Component> &component, int index) {
	// A component has one node at a time. This is tested when the call runs, so a component that
	// was detached between queueing and commit can still be attached here.
	if (component->GetNode())
		return;
	// shared_from_this throws std::bad_weak_ptr when no shared_ptr owns the node. Coming before
	// the insert, that leaves the list unchanged.
	Component::SetNode(component, shared_from_this());
	// An index past the end appends: a caller's slip must not write outside the list.
	const bool append = index < 0 || size_t(index) >= components.size();
	// With three components, index 1 puts the new one second, while 3 or -1 puts it last. An
	// insert in the middle shifts the later positions, hence the rescan.
	components.insert(append ? components.end() : components.begin() + index, component);
	RescanCachedIndices();
	// On a disabled node the component only joins the list; ApplyEnabled hands it to the scene
	// when the node is enabled.
	if (const auto owner = component->GetScene(); owner && IsEnabled())
		owner->AddComponent(component);
}

// The argument must not refer to an element of `components`, because the erase would change or
// destroy it before the last SetNode. Both callers pass their own copy.
void Node::Detach(const std::shared_ptr<Component> &component) {
	if (component->GetNode().get() != this)
		return;
	// The scene is looked up through the component, so this comes before its node link is cleared.
	if (const auto owner = component->GetScene())
		owner->RemoveComponent(component);
	const auto it = std::find(components.begin(), components.end(), component);
	if (it != components.end())
		components.erase(it);
	// Erasing moves later components down by one; a stale position would make GetCached cast the
	// wrong object or read past the end.
	RescanCachedIndices();
	Component::SetNode(component, nullptr);
}

// Attaching asks the component, not the node, for its scene: a fresh component has none and is
// attached at once, and what waits for the commit is its registration with the systems.
void Node::AddComponent(std::shared_ptr<Component> component, int index) {
	if (!component)
		return;
	const auto owner = component->GetScene();
	if (!owner) {
		Attach(component, index);
		return;
	}
	// The node is held weakly but the component strongly: a component whose other owners let go
	// still exists at the commit, and if the node has died the call does nothing.
	owner->call_queue.push([weak = weak_from_this(), component = std::move(component), index] {
		if (const auto node = weak.lock())
			node->Attach(component, index);
	});
}

void Node::RemoveComponent(std::shared_ptr<Component> component) {
	if (!component)
		return;
	// The component's scene decides here as well, so a component without a scene leaves the list
	// before this function returns.
	const auto owner = component->GetScene();
	if (!owner) {
		Detach(component);
		return;
	}
	owner->call_queue.push([weak = weak_from_this(), component = std::move(component)] {
		if (const auto node = weak.lock())
			node->Detach(component);
	});
}

} // namespace qn
