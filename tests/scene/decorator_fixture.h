#pragma once

// Pieces for the decorator tests: a finished geometry of one display list, a decorator filled
// with instances, and pushes through a camera placed on the z axis.

#include "engine/render/render_geometry.h"
#include "engine/render/render_primitive.h"
#include "foundation/frustum.h"
#include "scene/components/decorator.h"
#include "tests/scene/container_fixture.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scene_fixture.h"

#include <memory>
#include <vector>

namespace qn_test {

inline qn::Matrix4 At(float x, float y = 0.f, float z = 0.f) { return qn::Matrix4::TranslationMatrix(qn::Vector3(x, y, z)); }

class DecoratorFixture {
public:
	// A geometry that has finished loading, with the box `bounds` and one display list drawn with
	// a material of the given surface flags.
	std::shared_ptr<qn::RenderGeometry> Geometry(const qn::MinMax &bounds, uint16_t flags = qn::SurfaceCastShadow) {
		auto material = env.material(qn::RenderPass::FS_Constant, false, flags);
		material->surface_shader->SetReady();
		material->SetReady();
		auto g = std::make_shared<qn::RenderGeometry>("blade");
		g->bounds = bounds;
		g->materials = {material};
		qn::DisplayList &list = g->display_lists.emplace_back();
		list.index_count = 3;
		list.bounds = bounds;
		g->SetReady();
		return g;
	}
	// A unit cube about the origin.
	std::shared_ptr<qn::RenderGeometry> UnitGeometry() {
		return Geometry(qn::MinMax(qn::Vector3(-.5f, -.5f, -.5f), qn::Vector3(.5f, .5f, .5f)));
	}

	// A decorator of `geometry` with one instance at each position (identity axes).
	std::shared_ptr<qn::Decorator> Decorator(const std::shared_ptr<qn::RenderGeometry> &geometry,
		const std::vector<qn::Vector3> &positions) {
		auto decorator = std::make_shared<qn::Decorator>();
		decorator->SetGeometry(geometry);
		for (const qn::Vector3 &p : positions)
			decorator->AddInstance(qn::Matrix4::TranslationMatrix(p));
		return decorator;
	}

	// Planes around a box far larger than any test scene, so that only the decorator's own far
	// plane limits what is drawn.
	static qn::FrustumPlanes Everything() {
		return BoxPlanes(qn::Vector3(-1e6f, -1e6f, -1e6f), qn::Vector3(1e6f, 1e6f, 1e6f));
	}

	// Pushes the decorator seen from `camera` through `planes`; the records of every list.
	static std::vector<qn::RenderPrimitive> PushFrom(qn::Decorator &decorator, const qn::Matrix4 &camera,
		int list_kind = 0, const qn::FrustumPlanes &planes = Everything()) {
		qn::Renderable &renderable = *decorator.GetRenderable();
		std::vector<qn::RenderPrimitive> records;
		if (!renderable.TestFrustum(planes))
			return records;
		qn::RenderPrimitiveLists lists;
		renderable.GetRenderPrimitives(planes, camera, planes, camera, lists, list_kind);
		for (size_t s = 0; s < qn::RenderPass::SequenceCount; ++s)
			for (const qn::RenderPrimitive &r : lists.primitives[s])
				records.push_back(r);
		return records;
	}

	RenderSystemEnvironment env; // installs a registry of its own: the scene types go over it
	ScopedSceneTypes types;
};

} // namespace qn_test
