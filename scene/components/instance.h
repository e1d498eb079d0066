#pragma once

#include "scene/graph/component.h"

namespace qn {

class Group;

// A node that stands for a whole scene file placed under it.
class Instance : public Component, public std::enable_shared_from_this<Instance> {
public:
	std::string GetTypeName() const override { return "Instance"; }
	QN_COMPONENT_SHARED_PTR

	const std::string &GetPath() const { return path; }
	void SetPath(const std::string &value);

	// The nodes and takes of the last successful instantiation; empty before the first.
	const std::shared_ptr<Group> &GetGroup() const { return group; }
	void SetGroup(std::shared_ptr<Group> value) { group = std::move(value); }

private:
	std::string path;
	std::shared_ptr<Group> group;
};

} // namespace qn
