#pragma once

#include "engine/render/renderable.h"
#include "scene/graph/component.h"

namespace qn {

class RenderGeometry;

// What a decorator scatters and how far: the decorator's settings live here, with the drawing
// that uses them. The instances themselves come from the decorator's data file.
class DecoratorRenderable : public Renderable {
public:
	// Nothing is placed until the instance data is loaded, which the scene's decorator
	// serializer does; until then there is nothing to see or draw.
	MinMax GetWorldMinMax() override { return MinMax(Vector3(0.f, 0.f, 0.f), Vector3(0.f, 0.f, 0.f)); }
	int TestFrustum(const FrustumPlanes &) override { return 0; }
	void GetRenderPrimitives(const FrustumPlanes &, const Matrix4 &, const FrustumPlanes &, const Matrix4 &,
		RenderPrimitiveLists &, int) override {}

	std::shared_ptr<RenderGeometry> geometry;
	float range = 1000.f;
	bool decimate = true;
	float decimate_range_start = 250.f;
};

// Copies of one geometry scattered over an area (grass, rocks), thinned out with distance.
class Decorator : public Component, public std::enable_shared_from_this<Decorator> {
public:
	Decorator() : renderable(std::make_shared<DecoratorRenderable>()) {}

	std::string GetTypeName() const override { return "Decorator"; }
	QN_COMPONENT_SHARED_PTR
	std::shared_ptr<Renderable> GetRenderable() override { return renderable; }

	std::shared_ptr<RenderGeometry> GetGeometry() const { return renderable->geometry; }
	float GetRange() const { return renderable->range; }
	bool GetDecimate() const { return renderable->decimate; }
	float GetDecimateRangeStart() const { return renderable->decimate_range_start; }

	void SetGeometry(const std::shared_ptr<RenderGeometry> &value);
	void SetRange(float value);
	void SetDecimate(bool value);
	void SetDecimateRangeStart(float value);

	// The instance data file. Written directly (not deferred): the scene's serializer names it
	// before it writes the file.
	std::string data_path;

private:
	const std::shared_ptr<DecoratorRenderable> renderable;
};

} // namespace qn
