// Arbitrary bytes read as a decorator side file from a memory file, then the cell tree built and
// pushed for the frame and the shadow lists: the reader must not trust the count, the build must
// end whatever positions the records hold, and a push stays inside the instances and the limit.

#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_primitive.h"
#include "engine/render/surface_shader.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "foundation/frustum.h"
#include "foundation/log.h"
#include "scene/components/decorator.h"
#include "tests/support/recording_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct DecoratorEnvironment {
	DecoratorEnvironment() {
		qn::set_log_level(0);
		qn::g_file_system = &files;
		files.Mount(memory);
		renderer->Open();

		auto surface = std::make_shared<qn::SurfaceShader>("surface");
		surface->surface_flags = qn::SurfaceCastShadow;
		surface->SetReady();
		auto material = std::make_shared<qn::RenderMaterial>("material");
		material->surface_shader = surface;
		material->SetReady();
		geometry->bounds = qn::MinMax(qn::Vector3(-.5f, 0.f, -.5f), qn::Vector3(.5f, 1.f, .5f));
		geometry->materials = {material};
		qn::DisplayList &list = geometry->display_lists.emplace_back();
		list.index_count = 3;
		list.index_buffer = renderer->NewBuffer();
		list.vertex_buffer = renderer->NewBuffer();
		list.bounds = geometry->bounds;
		geometry->SetReady();
	}

	qn::FileSystem files;
	std::shared_ptr<qn::MemoryFileDriver> memory = std::make_shared<qn::MemoryFileDriver>();
	std::shared_ptr<qn_test::RecordingRenderer> renderer = std::make_shared<qn_test::RecordingRenderer>();
	std::shared_ptr<qn::RenderGeometry> geometry = std::make_shared<qn::RenderGeometry>("blade");
};

// Every index once, leaves below 64 instances, children inside the cell list.
void CheckTree(const qn::DecoratorRenderable &r) {
	std::vector<uint8_t> seen(r.instances.size(), 0);
	for (const qn::DecoratorCell &cell : r.cells) {
		if (cell.leaf) {
			if (cell.a < 0 || cell.b > int32_t(r.indices.size()) || cell.a >= cell.b || cell.b - cell.a >= 64)
				std::abort();
			for (int32_t i = cell.a; i < cell.b; ++i)
				if (r.indices[size_t(i)] >= seen.size() || seen[r.indices[size_t(i)]]++)
					std::abort();
		} else if (cell.a < 0 || cell.b < 0 || size_t(cell.a) >= r.cells.size() || size_t(cell.b) >= r.cells.size()) {
			std::abort();
		}
	}
	if (!r.cells.empty() && std::count(seen.begin(), seen.end(), 1) != std::ptrdiff_t(seen.size()))
		std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static DecoratorEnvironment environment;
	if (size > (1u << 20))
		return 0;
	if (auto handle = environment.memory->Open("input.dec", qn::FileMode::Write))
		handle->Write(data, static_cast<int32_t>(size));

	auto decorator = std::make_shared<qn::Decorator>();
	decorator->SetGeometry(environment.geometry);
	if (!decorator->LoadData("input.dec")) {
		if (!decorator->GetDecoratorRenderable()->instances.empty())
			std::abort(); // a refused file appends nothing
		return 0;
	}
	qn::DecoratorRenderable &renderable = *decorator->GetDecoratorRenderable();
	renderable.instance_limit = 2000;
	if (size > 8 && data[8] % 2)
		renderable.decimate_range_start = renderable.range; // the span of no length

	const qn::Matrix4 camera = qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, 2.f, -50.f));
	const qn::FrustumPlanes planes(qn::MakePerspectiveFrustum(0.1f, 5000.f, 1.2f, qn::Vector2(1.f, 1.f), camera));
	for (int list_kind = 0; list_kind < 2; ++list_kind) {
		qn::RenderPrimitiveLists lists;
		if (renderable.TestFrustum(planes))
			renderable.GetRenderPrimitives(planes, camera, planes, camera, lists, list_kind);
		size_t pushed = 0;
		for (size_t s = 0; s < qn::RenderPass::SequenceCount; ++s)
			pushed += lists.primitives[s].size();
		if (pushed > renderable.instances.size() || pushed > renderable.instance_limit + 64)
			std::abort();
	}
	CheckTree(renderable);
	qn::MinMax bounds = renderable.GetWorldMinMax();
	(void)bounds;
	return 0;
}
