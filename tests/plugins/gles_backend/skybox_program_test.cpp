// The core's sky program: its inputs fit the skybox component (a blend value and two cube
// layers) and it builds on Mesa through the OpenGL 3.3 back-end.

#include "tests/plugins/gles_backend/gl_test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace qn_test;

namespace {

class SkyboxProgram : public GlBackendTest {};

const char *const kSkyboxPath = "resources/core/shaders/skybox.isl";

} // namespace

TEST_F(SkyboxProgram, TakesABlendValueAndTwoCubeLayers) {
	qn::Shader program;
	ASSERT_TRUE(qn::ParseShaderSource(program, ReadSourceFile(kSkyboxPath)));
	const auto &inputs = program.variables->inputs;
	ASSERT_EQ(inputs.size(), 3u);
	EXPECT_EQ(inputs[0]->name, "u_time");
	EXPECT_EQ(inputs[0]->type, qn::ShaderType::float_);
	ASSERT_TRUE(inputs[0]->default_value);
	EXPECT_FLOAT_EQ(inputs[0]->default_value->data[0].f, 0.5f);
	for (size_t i = 1; i < 3; ++i) {
		EXPECT_EQ(inputs[i]->name, "u_layer" + std::to_string(i - 1));
		EXPECT_EQ(inputs[i]->type, qn::ShaderType::texCube);
	}
}

TEST_F(SkyboxProgram, BuildsOnMesa) {
	if (!backend)
		return;
	const auto shader = BuildProgram("@core/shaders/skybox.isl", ReadSourceFile(kSkyboxPath));
	ASSERT_TRUE(shader && shader->IsReady());
	ASSERT_TRUE(backend->SetShader(shader));
	for (const char *name : {"u_time", "u_layer0", "u_layer1"})
		EXPECT_GE(backend->GetShaderVariable(name).index, 0) << name;

}
