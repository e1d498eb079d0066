#pragma once

#include "tests/plugins/gles_backend/gl_test_support.h"

#include "core/core_archive.h"
#include "engine/assets/geometry.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/shader/shader.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace qn_test {

// A ready material over a surface built from `text`, with no values. `on_context` runs the
// surface's build where the back-end's context is current (right here when empty).
inline std::shared_ptr<qn::RenderMaterial> SurfaceMaterial(qn::RenderSystem &render_system, const std::string &name,
	const std::string &text, const std::function<void(const std::function<void()> &)> &on_context = nullptr) {
	auto source = std::make_shared<qn::Shader>();
	source->name = name;
	EXPECT_TRUE(qn::ParseShaderSource(*source, text));
	auto surface = std::make_shared<qn::SurfaceShader>(name);
	const std::function<void()> create = [&] { surface->Create(render_system, source); };
	if (on_context)
		on_context(create);
	else
		create();
	EXPECT_TRUE(surface->IsReady()) << name;
	auto material = std::make_shared<qn::RenderMaterial>(name + ".mat");
	material->surface_shader = surface;
	material->SetReady();
	return material;
}

// The open back-end with the core resources mounted and a render system on it (with the 3D
// targets when `support_3d` is set before SetUp). `render_system` stays empty when the back-end
// did not open.
class GlRenderSystemTest : public GlBackendTest {
protected:
	void SetUp() override {
		GlBackendTest::SetUp();
		if (!backend)
			return;
		ASSERT_TRUE(qn::MountCoreResources());
		render_system = std::make_unique<qn::RenderSystem>();
		render_system->Initialize(backend, support_3d);
	}

	void TearDown() override {
		render_system.reset();
		GlBackendTest::TearDown();
	}

	// A ready material over a surface built from `text`, with no values.
	std::shared_ptr<qn::RenderMaterial> Material(const std::string &name, const std::string &text) {
		auto material = SurfaceMaterial(*render_system, name, text);
		for (const auto &program : material->surface_shader->programs) {
			if (program) {
				EXPECT_TRUE(program->IsReady()) << program->GetName();
			}
		}
		return material;
	}

	std::shared_ptr<qn::RenderGeometry> Upload(const qn::Geometry &asset,
		const std::shared_ptr<qn::RenderMaterial> &material) {
		auto geometry = std::make_shared<qn::RenderGeometry>(asset.name);
		geometry->Create(*render_system, std::make_shared<qn::Geometry>(asset));
		EXPECT_FALSE(geometry->display_lists.empty()) << asset.name;
		// The slot's own material (the asset names none) is replaced by the test's.
		geometry->materials.resize(std::max<size_t>(geometry->materials.size(), 1));
		EXPECT_TRUE(geometry->SetMaterial(0, material));
		return geometry;
	}

	bool support_3d = false;
	std::unique_ptr<qn::RenderSystem> render_system;
};

} // namespace qn_test
