#pragma once

// Nodes added to a scene in one call, as the scene tests and benchmarks build their scenes.

#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace qn_test {

// A node of `scene` with a transform at `world` and the given components.
inline std::shared_ptr<qn::Node> AddSceneNode(qn::Scene &scene, const std::string &name, const qn::Matrix4 &world,
	std::initializer_list<std::shared_ptr<qn::Component>> components = {}, bool is_static = false) {
	auto node = std::make_shared<qn::Node>(name);
	node->AddComponent(std::make_shared<qn::Transform>(world));
	for (const auto &component : components)
		node->AddComponent(component);
	node->SetIsStatic(is_static);
	scene.AddNode(node);
	return node;
}

} // namespace qn_test
