// Real frames drawn by the GL back-end on Mesa, compared with reference pictures.

#include "tests/plugins/gles_backend/gl_test_support.h"

#include "core/core_archive.h"
#include "foundation/matrix44.h"

#include <cstring>

namespace {

using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

class GlesGolden : public qn_test::GlBackendTest {
protected:
	qn::Picture Capture() {
		qn::Picture picture;
		EXPECT_TRUE(backend->CaptureFramebuffer(picture));
		return picture;
	}

	// A 4 x 4 texture: a checker of red, green, blue and white cells with a yellow corner.
	std::shared_ptr<qn::Texture> CheckerTexture() {
		std::vector<uint8_t> rgba;
		const uint8_t cells[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
		for (int y = 0; y < 4; ++y)
			for (int x = 0; x < 4; ++x) {
				const uint8_t *cell = cells[(x + y) % 4];
				if (x == 3 && y == 3)
					rgba.insert(rgba.end(), {255, 255, 0, 255});
				else
					rgba.insert(rgba.end(), cell, cell + 4);
			}
		return MakeTexture("checker", 4, 4, rgba);
	}

	std::shared_ptr<qn::Texture> SolidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
		return MakeTexture("solid", 1, 1, {r, g, b, a});
	}
};

TEST_F(GlesGolden, ClearAndQuadWithTheDefault2DProgram) {
	backend->Clear(qn::Color(0.1f, 0.2f, 0.4f, 1.f), 1.f, qn::ClearColor | qn::ClearDepth);
	DrawTexturedQuad(SolidTexture(255, 128, 0, 255), -0.5f, -0.5f, 0.5f, 0.5f);
	const qn::Picture picture = Capture();
	ASSERT_EQ(picture.GetWidth(), 64);
	// The clear colour in a corner, the quad's colour in the middle: the frame is really drawn.
	EXPECT_EQ(picture.GetPixelAddress(1, 1)[2], 102);
	EXPECT_EQ(picture.GetPixelAddress(32, 32)[0], 255);
	EXPECT_EQ(picture.GetPixelAddress(32, 32)[1], 128);
	EXPECT_TRUE(MatchesGolden(picture, "clear_and_quad", kGoldenMax, kGoldenMean));
}

// The default 2D program as the renderer builds it when it opens: loaded from the core archive,
// parsed, converted and compiled by the back-end.
TEST_F(GlesGolden, DefaultProgramBuiltWhenTheRendererOpens) {
	backend->Close();
	ASSERT_TRUE(qn::MountCoreResources());
	ASSERT_TRUE(backend->Open(false));
	backend->SetOutputSurface(backend->NewOffscreenOutputSurface(kSize, kSize));
	backend->SetViewport(qn::Rect{0.f, 0.f, float(kSize), float(kSize)});
	backend->EnableDepthTest(false);
	backend->EnableCulling(false);
	std::shared_ptr<qn::GpuShader> program = backend->default_2d_shader;
	ASSERT_TRUE(program);
	ASSERT_TRUE(program->IsReady());
	EXPECT_FALSE(program->IsBuiltinUsed(28)); // clip-space positions: no transformation read

	backend->Clear(qn::Color(0.1f, 0.2f, 0.4f, 1.f), 1.f, qn::ClearColor | qn::ClearDepth);
	ASSERT_TRUE(backend->SetShader(program));
	std::shared_ptr<qn::Texture> orange = SolidTexture(255, 128, 0, 255);
	backend->SetShaderTexture(backend->GetShaderVariable("u_tex"), *orange);
	backend->DrawQuad(qn::Vector3(-0.5f, -0.5f, 0.f), qn::Vector3(0.5f, -0.5f, 0.f), qn::Vector3(0.5f, 0.5f, 0.f),
		qn::Vector3(-0.5f, 0.5f, 0.f), qn::Vector2(0.f, 0.f), qn::Vector2(1.f, 0.f), qn::Vector2(1.f, 1.f),
		qn::Vector2(0.f, 1.f));
	EXPECT_TRUE(MatchesGolden(Capture(), "clear_and_quad", kGoldenMax, kGoldenMean));
}

TEST_F(GlesGolden, TexturedQuad) {
	backend->Clear(qn::Color(0.f, 0.f, 0.f, 1.f), 1.f, qn::ClearColor);
	DrawTexturedQuad(CheckerTexture(), -0.75f, -0.75f, 0.75f, 0.75f);
	const qn::Picture picture = Capture();
	// v grows upward in the texture and on the screen: texture row 3 (yellow corner at x 3) is on
	// the top right of the quad, which the top-row-first capture has at its start.
	const uint8_t *top_right = picture.GetPixelAddress(52, 12);
	EXPECT_EQ(top_right[0], 255);
	EXPECT_EQ(top_right[1], 255);
	EXPECT_EQ(top_right[2], 0);
	EXPECT_TRUE(MatchesGolden(picture, "textured_quad", kGoldenMax, kGoldenMean));
}

TEST_F(GlesGolden, LinearFilteringBlendsTheTexels) {
	backend->Clear(qn::Color(0.f, 0.f, 0.f, 1.f), 1.f, qn::ClearColor);
	DrawTexturedQuad(CheckerTexture(), -1.f, -1.f, 1.f, 1.f, qn::TextureFilter::Linear);
	EXPECT_TRUE(MatchesGolden(Capture(), "textured_quad_linear", kGoldenMax, kGoldenMean));
}

TEST_F(GlesGolden, AlphaBlending) {
	backend->Clear(qn::Color(1.f, 1.f, 1.f, 1.f), 1.f, qn::ClearColor);
	backend->EnableBlending(true);
	backend->SetBlendFunc(qn::BlendSrcAlpha, qn::BlendOneMinusSrcAlpha);
	DrawTexturedQuad(SolidTexture(255, 0, 0, 128), -0.8f, -0.8f, 0.3f, 0.3f);
	DrawTexturedQuad(SolidTexture(0, 0, 255, 128), -0.3f, -0.3f, 0.8f, 0.8f);
	const qn::Picture picture = Capture();
	// Where both overlap: blue at half over (red at half over white).
	const uint8_t *both = picture.GetPixelAddress(32, 32);
	EXPECT_NEAR(both[0], 127, 2);
	EXPECT_NEAR(both[1], 63, 2);
	EXPECT_NEAR(both[2], 191, 2);
	EXPECT_TRUE(MatchesGolden(picture, "alpha_blending", kGoldenMax, kGoldenMean));
}

TEST_F(GlesGolden, ScissorAndViewport) {
	backend->Clear(qn::Color(0.2f, 0.2f, 0.2f, 1.f), 1.f, qn::ClearColor);
	// The quad fills the whole viewport, which is the upper right part of the frame; the clipping
	// rectangle cuts its left half off.
	backend->SetViewport(qn::Rect{16.f, 16.f, 64.f, 64.f});
	backend->SetClippingRect(qn::Rect{32.f, 8.f, 60.f, 56.f});
	DrawTexturedQuad(CheckerTexture(), -1.f, -1.f, 1.f, 1.f);
	backend->DisableClippingRect();
	backend->SetViewport(qn::Rect{0.f, 0.f, 64.f, 64.f});
	const qn::Picture picture = Capture();
	EXPECT_EQ(picture.GetPixelAddress(20, 32)[0], 51); // inside the viewport, outside the clip
	EXPECT_EQ(picture.GetPixelAddress(40, 4)[0], 51);  // inside the clip, above the viewport
	EXPECT_TRUE(MatchesGolden(picture, "scissor_viewport", kGoldenMax, kGoldenMean));
}

TEST_F(GlesGolden, MultisampledTargetResolved) {
	auto msaa_color = backend->NewTexture("msaa colour");
	ASSERT_TRUE(backend->CreateTexture(*msaa_color, nullptr, 0, 64, 64, qn::TextureRGBA8, qn::TextureMSAA4x,
		qn::TextureIsRenderTarget, false));
	EXPECT_EQ(backend->CaptureTexture(*msaa_color, *std::make_unique<qn::Picture>()), false);
	auto resolved = backend->NewTexture("resolved");
	ASSERT_TRUE(backend->CreateTexture(*resolved, nullptr, 0, 64, 64, qn::TextureRGBA8, qn::TextureNoAA,
		qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false));

	auto multisampled = backend->NewRenderTarget();
	ASSERT_TRUE(backend->CreateRenderTarget(*multisampled));
	backend->SetRenderTargetColorTexture(*multisampled, msaa_color);
	auto single = backend->NewRenderTarget();
	ASSERT_TRUE(backend->CreateRenderTarget(*single));
	backend->SetRenderTargetColorTexture(*single, resolved);

	backend->SetRenderTarget(multisampled);
	ASSERT_TRUE(backend->CheckRenderTarget());
	backend->Clear(qn::Color(0.f, 0.f, 0.f, 1.f), 1.f, qn::ClearColor);
	// A slanted quad: its edges are where multisampling shows.
	std::shared_ptr<qn::Texture> white = SolidTexture(255, 255, 255, 255);
	std::shared_ptr<qn::GpuShader> program = DefaultProgram();
	ASSERT_TRUE(backend->SetShader(program));
	backend->SetShaderTexture(backend->GetShaderVariable("u_tex"), *white);
	backend->DrawQuad(qn::Vector3(-0.7f, -0.9f, 0.f), qn::Vector3(0.9f, -0.5f, 0.f), qn::Vector3(0.6f, 0.8f, 0.f),
		qn::Vector3(-0.8f, 0.3f, 0.f), qn::Vector2(0.f, 0.f), qn::Vector2(1.f, 0.f), qn::Vector2(1.f, 1.f),
		qn::Vector2(0.f, 1.f));
	backend->BlitRenderTarget(multisampled, single, qn::Rect{0.f, 0.f, 64.f, 64.f}, qn::Rect{0.f, 0.f, 64.f, 64.f},
		true, false);
	EXPECT_EQ(backend->bound_render_target, multisampled); // the target bound before is bound again
	backend->UnsetRenderTarget();

	qn::Picture picture;
	ASSERT_TRUE(backend->CaptureTexture(*resolved, picture));
	picture.Flip(false, true); // textures read bottom row first
	// Resolved edges hold partial coverage: grey levels that a single sample cannot give.
	int partial = 0;
	for (size_t i = 0; i < picture.GetDataSize(); i += 4)
		if (picture.GetData()[i] > 20 && picture.GetData()[i] < 235)
			++partial;
	EXPECT_GT(partial, 40);
	EXPECT_TRUE(MatchesGolden(picture, "msaa_resolved", kGoldenMax, kGoldenMean));
}

TEST_F(GlesGolden, InstancedDraw) {
	const std::string text = R"(
variant {
	vertex {
		out { vec2 v_uv; }
		source %{
			v_uv = vUV0;
			%out.position% = vInstanceModelMatrix * vec4(vPosition, 1.0);
		%}
	}
	pixel {
		in { vec2 v_uv; }
		source %{
			%out.color% = vec4(v_uv.x, v_uv.y, 0.5, 1.0);
		%}
	}
}
)";
	std::shared_ptr<qn::GpuShader> program = BuildProgram("instanced", text);
	ASSERT_TRUE(backend->SetShader(program));
	backend->Clear(qn::Color(0.f, 0.f, 0.f, 1.f), 1.f, qn::ClearColor);

	// Three instances: a quarter-size quad moved to three places. Each record: model matrix and
	// previous model matrix as four columns, then the picking id.
	float records[3][36] = {};
	const float offsets[3][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.f, 0.5f}};
	for (int i = 0; i < 3; ++i) {
		float *m = records[i];
		m[0] = 0.25f;
		m[5] = 0.25f;
		m[10] = 1.f;
		m[12] = offsets[i][0];
		m[13] = offsets[i][1];
		m[15] = 1.f;
		std::memcpy(m + 16, m, 16 * sizeof(float));
	}
	auto instances = backend->NewBufferWithData(records, sizeof(records), qn::VertexBuffer, qn::BufferStatic);
	const float quad[4][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
	auto vertices = backend->NewBufferWithData(quad, sizeof(quad), qn::VertexBuffer, qn::BufferStatic);
	const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
	auto index_buffer = backend->NewBufferWithData(indices, sizeof(indices), qn::IndexBuffer, qn::BufferStatic);

	backend->SetIndexSource(*index_buffer);
	backend->SetVertexSource(*vertices, qn::GetPositionUV0VertexLayout());
	qn_test::TakeGlCalls();
	backend->DrawElementsInstanced(3, *instances, qn::GpuPrimitiveTriangles, 6, qn::IndexUShort);
	const auto calls = qn_test::TakeGlCalls();
	EXPECT_EQ(qn_test::CallsStartingWith(calls, "VertexAttribDivisor").size(), 8u); // 4 columns on, 4 off
	EXPECT_EQ(qn_test::CallsStartingWith(calls, "DrawElementsInstanced").size(), 1u);
	EXPECT_TRUE(MatchesGolden(Capture(), "instanced", kGoldenMax, kGoldenMean));
}

} // namespace
