#pragma once

#include "tests/plugins/gles_backend/gl_test_support.h"

#include "core/core_archive.h"
#include "engine/render/render_system.h"

#include <memory>

namespace qn_test {

// The open back-end with the core resources mounted and a render system on it (without the 3D
// targets). `render_system` stays empty when the back-end did not open.
class GlRenderSystemTest : public GlBackendTest {
protected:
	void SetUp() override {
		GlBackendTest::SetUp();
		if (!backend)
			return;
		ASSERT_TRUE(qn::MountCoreResources());
		render_system = std::make_unique<qn::RenderSystem>();
		render_system->Initialize(backend, false);
	}

	void TearDown() override {
		render_system.reset();
		GlBackendTest::TearDown();
	}

	std::unique_ptr<qn::RenderSystem> render_system;
};

} // namespace qn_test
