#pragma once

#include "scene/graph/component.h"

#include <memory>

namespace qn {

// Marks a node whose geometry the scene's navigation mesh is built from.
class Navigation : public Component, public std::enable_shared_from_this<Navigation> {
public:
	std::string GetTypeName() const override { return "Navigation"; }
	QN_COMPONENT_SHARED_PTR
};

// The navigation mesh geometry of a scene. Registered by name only so far.
class NavigationGeometry {};

} // namespace qn
