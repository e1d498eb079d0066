#pragma once

// A render system over the recording back-end with what the resource caches read: the asset
// types, a memory folder "@mem/" and one for the core archive ("@core/"), surfaces placed in the
// cache by hand (so that material tests do not depend on program building), and material
// documents written from assets.

#include "engine/assets/asset_files.h"
#include "engine/assets/material.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/shader/shader.h"
#include "files/memory_file_driver.h"
#include "tests/support/asset_types.h"
#include "tests/support/log_capture.h"
#include "tests/support/render_system_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qn_test {

// A declared input of a test surface.
struct SurfaceInput {
	SurfaceInput(std::string name, qn::ShaderType type = qn::ShaderType::float_, float value = 0.f,
		std::string texture_path = {})
		: name(std::move(name)), type(type), value(value), texture_path(std::move(texture_path)) {}

	std::string name;
	qn::ShaderType type = qn::ShaderType::float_;
	float value = 0.f;        // first word of the default
	std::string texture_path; // the default of a texture input
};

struct RenderCacheEnvironment : RenderSystemEnvironment {
	// With `own_core_folder`, "@core/" is a memory folder the test writes into (so that it can
	// place a default surface of its own); otherwise the test may mount the real core archive.
	explicit RenderCacheEnvironment(bool own_core_folder = true) {
		RegisterAssetTypes(env.types);
		if (own_core_folder)
			env.files.MountPrefix(core, "@core/");
		LogCapture::get().take();
	}

	qn::RenderSystem &rs() { return render_system; }

	// Writes the file and places a surface of that path with those inputs in the cache, done
	// unless `ready` is false.
	std::shared_ptr<qn::SurfaceShader> surface(const std::string &path, const std::vector<SurfaceInput> &inputs,
		bool ready = true) {
		write(path, "// a test surface\n");
		bool from_cache = false;
		auto s = render_system.surface_shaders.GetOrCreate(
			path, [](const std::string &n) { return std::make_shared<qn::SurfaceShader>(n); }, from_cache);
		s->variables = std::make_shared<qn::ShaderVariableTable>();
		for (const SurfaceInput &in : inputs) {
			auto input = std::make_unique<qn::ShaderInput>();
			input->name = in.name;
			input->type = in.type;
			input->default_value = std::make_unique<qn::ShaderSourceValue>();
			input->default_value->data[0].f = in.value;
			input->default_value->texture_path = in.texture_path;
			s->variables->inputs.push_back(std::move(input));
		}
		if (ready)
			s->SetReady();
		return s;
	}

	void write(const std::string &path, const std::string &bytes) {
		ASSERT_TRUE(env.files.DataToFile(path, bytes.data(), int32_t(bytes.size()))) << path;
	}

	// Saves a material document (JSON by its extension) naming that surface, with float values.
	std::string material_file(const std::string &path, const std::string &shader,
		const std::vector<std::pair<std::string, float>> &floats = {}) {
		qn::Material m;
		m.shader = shader;
		for (const auto &[name, value] : floats)
			m.AddValue(name, qn::ShaderType::float_)->data[0].f = value;
		EXPECT_TRUE(qn::SaveMaterialToFile(path, m, qn::DocumentFormatUnknown, nullptr)) << path;
		return path;
	}

	// How many logged lines since the last call equal `line`.
	static size_t count_lines(const std::vector<std::string> &lines, const std::string &line) {
		size_t n = 0;
		for (const std::string &l : lines)
			n += l == line ? 1 : 0;
		return n;
	}

	std::shared_ptr<qn::MemoryFileDriver> core = std::make_shared<qn::MemoryFileDriver>();
};

} // namespace qn_test
