// A render system over the quiet GL back-end, with the core archive mounted and the scene
// layer's hooks installed: what the frame and post-process benchmarks draw through; and the
// boxes the frame benchmarks draw.

#pragma once

#include "bench/gl_empty_table.h"
#include "core/core_archive.h"
#include "engine/assets/geometry.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/shader/shader.h"
#include "files/file_system.h"
#include "scene/graph/scene_render_hooks.h"

#include <memory>
#include <string>
#include <vector>

namespace qn_bench {

struct QuietRenderSystem : QuietBackend {
	// Mounts the core archive and starts the render system at `resolution` (the render
	// system's own default when zero); false when there is no back-end or no archive.
	bool StartRenderSystem(qn::IntVector2 resolution = qn::IntVector2(0, 0)) {
		if (!backend)
			return false;
		qn::g_file_system = &files;
		if (!qn::MountCoreResources())
			return false;
		qn::InstallSceneRenderHooks();
		render_system = std::make_unique<qn::RenderSystem>();
		if (resolution.x > 0 && resolution.y > 0)
			render_system->SetInternalResolution(resolution);
		render_system->Initialize(backend, true);
		return true;
	}

	qn::FileSystem files;
	std::unique_ptr<qn::RenderSystem> render_system;
};

// A box of half-size `half`, faces clockwise seen from outside, with face normals.
inline std::shared_ptr<qn::Geometry> BoxGeometry(const std::string &name, float half) {
	auto g = std::make_shared<qn::Geometry>();
	g->name = name;
	g->AllocateVertex(8);
	for (uint32_t v = 0; v < 8; ++v)
		g->SetVertex(v, qn::Vector3(v & 1 ? half : -half, v & 2 ? half : -half, v & 4 ? half : -half));
	const std::vector<uint32_t> faces[6] = {{0, 2, 3, 1}, {5, 7, 6, 4}, {4, 6, 2, 0}, {1, 3, 7, 5}, {2, 6, 7, 3},
		{4, 0, 1, 5}};
	const qn::Vector3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
	g->AllocatePolygon(6);
	for (uint32_t p = 0; p < 6; ++p)
		g->SetPolygon(p, 4, 0);
	g->AllocatePolygonBinding();
	for (uint32_t p = 0; p < 6; ++p)
		g->SetPolygonBinding(p, faces[p]);
	g->AllocateVertexNormal(24);
	for (uint32_t s = 0; s < 24; ++s)
		g->SetVertexNormal(s, normals[s / 4]);
	g->AllocateMaterial(1);
	return g;
}

// The boxes of the frame benchmarks' grid: `material_count` materials over one surface built
// from `surface_text`, `shape_count` boxes of growing size, and each box's buffers under
// several materials: dressed[m] draws box m % shape_count with material m.
struct DressedBoxes {
	// False when the surface does not build or a box does not upload.
	bool Make(qn::RenderSystem &render_system, const char *surface_text, int shape_count, int material_count) {
		auto source = std::make_shared<qn::Shader>();
		source->name = "bench_lit.isl";
		if (!qn::ParseShaderSource(*source, surface_text))
			return false;
		surface = std::make_shared<qn::SurfaceShader>("bench_lit.isl");
		surface->Create(render_system, source);
		if (!surface->IsReady())
			return false;
		for (int m = 0; m < material_count; ++m) {
			auto material = std::make_shared<qn::RenderMaterial>("bench" + std::to_string(m) + ".mat");
			material->surface_shader = surface;
			material->SetReady();
			materials.push_back(material);
		}
		for (int g = 0; g < shape_count; ++g) {
			auto geometry = std::make_shared<qn::RenderGeometry>("bench" + std::to_string(g) + ".geo");
			geometry->Create(render_system, BoxGeometry(geometry->GetName(), 0.2f + 0.03f * float(g)));
			if (geometry->display_lists.empty())
				return false;
			shapes.push_back(geometry);
		}
		for (int m = 0; m < material_count; ++m) {
			const qn::RenderGeometry &shape = *shapes[size_t(m % shape_count)];
			auto geometry = std::make_shared<qn::RenderGeometry>(shape.GetName() + std::to_string(m));
			geometry->display_lists = shape.display_lists;
			geometry->bounds = shape.bounds;
			geometry->materials.assign(1, materials[size_t(m)]);
			geometry->SetReady();
			dressed.push_back(geometry);
		}
		return true;
	}

	std::shared_ptr<qn::SurfaceShader> surface;
	std::vector<std::shared_ptr<qn::RenderMaterial>> materials;
	std::vector<std::shared_ptr<qn::RenderGeometry>> shapes, dressed;
};

} // namespace qn_bench
