#pragma once

#include "scene/graph/component.h"

namespace qn {

// A node that stands for a whole scene file placed under it.
class Instance : public Component, public std::enable_shared_from_this<Instance> {
public:
	std::string GetTypeName() const override { return "Instance"; }
	QN_COMPONENT_SHARED_PTR

	const std::string &GetPath() const { return path; }
	void SetPath(const std::string &value);

private:
	std::string path;
};

} // namespace qn
