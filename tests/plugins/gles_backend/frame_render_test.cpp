// Whole frames through the render system on real GL: one render pass for every renderable, the
// picking pass read back from its own target, and a multisampled frame resolved onto the output.
// Reference pictures are under tests/data/lighting/.

#include "tests/support/lit_scene.h"

#include "engine/renderer/render_target.h"

#include <set>
#include <vector>

namespace {

using qn::RenderPass;
using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

class FrameRender : public qn_test::LitSceneTest {
protected:
	// A frame that draws one pass for every renderable, as the frame renderer does for a pass
	// other than the full frame.
	void DrawPassFrame(RenderPass::Pass pass) {
		render_system->BeginDrawFrame();
		render_system->DrawRenderPassShader(renderables, pass);
		render_system->ResolveMultisampleTarget();
		render_system->EndDrawFrame();
	}
};

// Pixels of the 64 x 64 frame where the scene shows each thing.
constexpr int kBoxX = 32, kBoxY = 36;     // the box's front face
constexpr int kPlaneX = 32, kPlaneY = 58; // the plane in front of the box
constexpr int kSkyX = 32, kSkyY = 2;      // above the plane's far edge

TEST_F(FrameRender, RenderPassShaderDrawsNormalAndDepthOverGrey) {
	if (!backend)
		return;
	DrawPassFrame(RenderPass::PP_NormalDepth);
	const qn::Picture picture = Capture();
	const uint8_t *sky = picture.GetPixelAddress(kSkyX, kSkyY);
	// Nothing drawn there: the pass's own grey clear.
	EXPECT_NEAR(sky[0], 128, 2);
	EXPECT_NEAR(sky[1], 128, 2);
	EXPECT_NEAR(sky[2], 128, 2);
	// The box's face and the plane face different ways, so their normals differ.
	const uint8_t *box_pixel = picture.GetPixelAddress(kBoxX, kBoxY);
	const uint8_t *plane_pixel = picture.GetPixelAddress(kPlaneX, kPlaneY);
	EXPECT_GT(std::abs(int(box_pixel[0]) - int(plane_pixel[0])) + std::abs(int(box_pixel[1]) - int(plane_pixel[1])) +
			std::abs(int(box_pixel[2]) - int(plane_pixel[2])),
		30);
	EXPECT_TRUE(MatchesGolden(picture, "pass_normal_depth", kGoldenMax, kGoldenMean, "lighting"));
}

TEST_F(FrameRender, PickingIdsReadBackFromThePickingTarget) {
	if (!backend)
		return;
	auto colour = backend->NewTextureWithSize("picking_colour", kSize, kSize, qn::TextureRGBA8, qn::TextureNoAA,
		qn::TextureIsRenderTarget, false);
	auto depth = backend->NewTextureWithSize("picking_depth", kSize, kSize, qn::TextureDepth, qn::TextureNoAA,
		qn::TextureIsRenderTarget, false);
	std::shared_ptr<qn::RenderTarget> target = backend->NewRenderTarget();
	ASSERT_TRUE(backend->CreateRenderTarget(*target));
	backend->SetRenderTargetColorTexture(*target, colour);
	backend->SetRenderTargetDepthTexture(*target, depth);

	ASSERT_TRUE(render_system->DrawRenderablesPicking(renderables, target));
	EXPECT_FALSE(backend->bound_render_target) << "picking leaves the output bound again";

	std::vector<uint8_t> bgra(size_t(kSize) * kSize * 4);
	backend->ReadRenderTargetPixels(target, bgra.data(), qn::Rect(0.f, 0.f, float(kSize), float(kSize)));
	// Rows come bottom first from GL: the picture's row y is the read row kSize - 1 - y.
	const auto id_at = [&](int x, int y) {
		const uint8_t *p = &bgra[(size_t(kSize - 1 - y) * kSize + size_t(x)) * 4];
		return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
	};
	EXPECT_EQ(id_at(kBoxX, kBoxY), kBoxPickingId);
	EXPECT_EQ(id_at(kPlaneX, kPlaneY), kPlanePickingId);
	EXPECT_EQ(id_at(kSkyX, kSkyY), 0xff000000u) << "cleared to opaque black: no object";
}

// Colours of a picture, for telling a resolved multisampled edge (blends) from a hard one.
size_t DistinctColours(const qn::Picture &picture) {
	std::set<uint32_t> colours;
	for (int y = 0; y < picture.GetHeight(); ++y)
		for (int x = 0; x < picture.GetWidth(); ++x) {
			const uint8_t *p = picture.GetPixelAddress(x, y);
			colours.insert(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
		}
	return colours.size();
}

// One constant colour, unlit: the constant pass draws it as it is.
const char *const kFlatSurface = R"(
variant {
	pixel {
		source %{
			%diffuse% = vec3(0.0, 0.0, 0.0);
			%constant% = vec3(1.0, 0.8, 0.2);
		%}
	}
}
)";

TEST_F(FrameRender, FourSampleFrameIsResolvedOntoTheOutput) {
	if (!backend)
		return;
	const auto flat = Material("flat.isl", kFlatSurface);
	renderables.clear();
	Place(Upload(qn_test::LitBoxGeometry(kBoxHalf), flat), qn::Vector3(0.f, kBoxHalf, 0.f));
	// The plain frame first: hard edges, two colours and nothing between them.
	DrawPassFrame(RenderPass::FS_Constant);
	const size_t hard = DistinctColours(Capture());
	EXPECT_EQ(hard, 2u);

	render_system->SetAASampleCount(4);
	render_system->SetRenderTechnique(qn::TechniqueForward, false);
	ASSERT_TRUE(render_system->t_color_aa);
	DrawPassFrame(RenderPass::FS_Constant);
	EXPECT_EQ(render_system->frame_target, render_system->compose_target) << "the frame ends on the compose target";
	const qn::Picture picture = Capture();
	EXPECT_GT(DistinctColours(picture), hard + 2) << "resolved edges blend the box into the background";
	EXPECT_TRUE(MatchesGolden(picture, "multisample_4x", kGoldenMax, kGoldenMean, "lighting"));
}

// The compose target's depth is what later passes (post-processes, the depth read-back) see of a
// multisampled frame, so the resolve must carry depth over as well as colour.
TEST_F(FrameRender, FourSampleFrameResolvesDepthIntoTheComposeDepth) {
	if (!backend)
		return;
	const auto flat = Material("flat.isl", kFlatSurface);
	renderables.clear();
	Place(Upload(qn_test::LitBoxGeometry(kBoxHalf), flat), qn::Vector3(0.f, kBoxHalf, 0.f));
	Place(Upload(qn_test::LitPlaneGeometry(kPlaneHalf), flat), qn::Vector3(0.f, 0.f, 0.f));
	render_system->SetAASampleCount(4);
	render_system->SetRenderTechnique(qn::TechniqueForward, false);
	ASSERT_TRUE(render_system->t_depth_aa);
	ASSERT_TRUE(render_system->t_depth);
	DrawPassFrame(RenderPass::FS_Constant);

	const qn::EglTexture &depth = static_cast<const qn::EglTexture &>(*render_system->t_depth);
	ASSERT_TRUE(depth.is_texture);
	std::vector<float> values(size_t(kSize) * kSize, -1.f);
	backend->gl.ActiveTexture(GL_TEXTURE0);
	backend->ResetTextureUnits(1);
	backend->gl.BindTexture(GL_TEXTURE_2D, depth.gl_name);
	backend->gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
	backend->gl.GetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, values.data());
	// Rows come bottom first from GL.
	const auto depth_at = [&](int x, int y) { return values[size_t(kSize - 1 - y) * kSize + size_t(x)]; };
	EXPECT_FLOAT_EQ(depth_at(kSkyX, kSkyY), 1.f) << "nothing drawn: the cleared far depth";
	const float box = depth_at(kBoxX, kBoxY);
	const float plane = depth_at(kPlaneX, kPlaneY);
	EXPECT_GT(box, 0.f);
	EXPECT_LT(box, 1.f) << "the box's drawn depth";
	EXPECT_LT(plane, box) << "the plane is drawn in front of the box";

	// Colour and depth in one blit, as a resolve may ask: GL refuses it whole unless both depth
	// storages have one format.
	const qn::Rect rect(0.f, 0.f, float(kSize), float(kSize));
	backend->gl.GetError();
	backend->BlitRenderTarget(render_system->multisample_target, render_system->compose_target, rect, rect, true,
		true);
	EXPECT_EQ(backend->gl.GetError(), GLenum(GL_NO_ERROR));
}

} // namespace
