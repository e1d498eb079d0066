#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class Node;
class Renderable;
class Scene;
class SceneSystem;
class Type;
class call_queue_mt;

// The base of every component a node carries. This first form holds what the render system
// reads; the component issues grow it.
class Component : public std::enable_shared_from_this<Component> {
public:
	enum Flag : uint8_t {
		Enabled = 1,
		ShowInEditor = 2,
		NotSerialized = 4, // left out of documents
	};

	Component() = default;
	Component(const Component &) = delete;
	Component &operator=(const Component &) = delete;
	virtual ~Component() = default;

	// The renderable this component draws through, if any.
	virtual std::shared_ptr<Renderable> GetRenderable() { return nullptr; }
	virtual bool IsReady() const { return true; }
	// The registered type name ("Transform", "Light").
	virtual std::string GetTypeName() const = 0;
	// The component's aspect ("PostProcess" ...); empty for none.
	virtual std::string GetAspect() const { return {}; }

	bool IsEnabled() const { return (flags & Enabled) != 0; }
	std::shared_ptr<Node> GetNode() const { return node.lock(); }

	const Type *type = nullptr;
	call_queue_mt *commit_queue = nullptr; // the scene's or adopting system's queue; null while in neither
	std::weak_ptr<SceneSystem> system;
	std::weak_ptr<Scene> scene;
	std::weak_ptr<Node> node;
	uint8_t flags = Enabled | ShowInEditor;
};

} // namespace qn
