#pragma once

#include "scene/graph/component.h"

namespace qn {

// Free text that tools and games attach to a node or a scene; no engine code reads it. Like
// every component its setter waits for the owner's commit while it has a commit queue: a
// scene-level one takes the scene's, while one on a node, which no system adopts, has none and
// changes at once.
class Metadata : public Component, public std::enable_shared_from_this<Metadata> {
public:
	Metadata();

	std::string GetTypeName() const override { return "Metadata"; }
	std::string GetAspect() const override { return "Metadata"; }
	QN_COMPONENT_SHARED_PTR

	const std::string &GetData() const { return data; }
	void SetData(const std::string &value);

private:
	std::string data;
};

} // namespace qn
