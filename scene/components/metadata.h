#pragma once

#include "scene/graph/component.h"

namespace qn {

// Free text that tools and games attach to a node or a scene.
class Metadata : public Component, public std::enable_shared_from_this<Metadata> {
public:
	std::string GetTypeName() const override { return "Metadata"; }
	QN_COMPONENT_SHARED_PTR

	const std::string &GetData() const { return data; }
	void SetData(const std::string &value);

private:
	std::string data;
};

} // namespace qn
