#pragma once

#include "scene/graph/component.h"

namespace qn {

// A marker a node can carry for tools and scripts to find; it holds nothing of its own.
class Target : public Component, public std::enable_shared_from_this<Target> {
public:
	std::string GetTypeName() const override { return "Target"; }
	QN_COMPONENT_SHARED_PTR
};

} // namespace qn
