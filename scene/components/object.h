#pragma once

#include "scene/graph/component.h"

namespace qn {

class RenderGeometry;

// A node's mesh: the render geometry it draws.
class Object : public Component, public std::enable_shared_from_this<Object> {
public:
	std::string GetTypeName() const override { return "Object"; }
	QN_COMPONENT_SHARED_PTR

	const std::shared_ptr<RenderGeometry> &GetGeometry() const { return geometry; }
	void SetGeometry(const std::shared_ptr<RenderGeometry> &value);

private:
	std::shared_ptr<RenderGeometry> geometry;
};

} // namespace qn
