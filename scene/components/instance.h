#pragma once

#include "scene/graph/component.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class Group;

// A node that stands for a whole scene file placed under it (or, attached to the scene itself,
// at the scene's top level). The instance system reads the file into the scene when it adopts the
// component and keeps what it read in the component's group.
class Instance : public Component, public std::enable_shared_from_this<Instance> {
public:
	// How the last load went.
	enum LoadState : uint8_t { LoadNotFailed = 1, LoadFailed = 2 };
	// What GetReadyState answers.
	enum ReadyState : uint8_t { NotReady = 0, Ready = 1, Failed = 2 };

	Instance();

	std::string GetTypeName() const override { return "Instance"; }
	std::string GetAspect() const override { return "Instance"; }
	QN_COMPONENT_SHARED_PTR
	// Ready or failed: a failed load does not keep the scene waiting.
	bool IsReady() const override { return GetReadyState() != NotReady; }
	// Ready when disabled; else failed after a failed load; else ready with an empty path or a
	// group, not ready otherwise.
	ReadyState GetReadyState() const;

	const std::string &GetPath() const { return path; }
	// Deferred: stores the path, then has the scene drop the component and take it up again, so
	// that the instance system removes the old instantiation and makes the new one.
	void SetPath(const std::string &value);

	// The nodes and takes of the current instantiation; empty when nothing is instantiated.
	const std::shared_ptr<Group> &GetGroup() const { return group; }
	void SetGroup(std::shared_ptr<Group> value) { group = std::move(value); }

	// The instantiation depth of the document this component was read from (0 for a scene loaded
	// as itself or a component made in code).
	uint32_t GetDepth() const { return depth; }
	void SetDepth(uint32_t value) { depth = value; }

	// Becomes LoadFailed when loading the path failed; nothing sets it back.
	LoadState GetLoadState() const { return load_state; }
	void SetLoadState(LoadState value) { load_state = value; }

private:
	std::string path;
	std::shared_ptr<Group> group;
	uint32_t depth = 0;
	LoadState load_state = LoadNotFailed;
};

} // namespace qn
