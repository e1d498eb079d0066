/*
 * Checks the render system from construction through Initialize, the render techniques and the
 * view state, along with the names of passes. A recording renderer notes each call as text; the
 * tests filter those notes by prefix and look at which textures hang on which target. Initialize
 * comes before a technique is set in these tests, and it already builds the forward textures, so
 * the record is cleared before a further step is checked. internal_resolution is shared by these
 * steps: a size stored there decides the size of later textures.
 */
#include "engine/render/render_pass.h"
#include "engine/render/render_system.h"
#include "tests/support/render_system_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace qn_test;
using qn::RenderPass;

namespace {

// Keeps the calls in the order they were made, so comparing the result with a list also checks the
// order of creation.
std::vector<std::string> with_prefix(const std::vector<std::string> &names, const std::string &prefix) {
	std::vector<std::string> found;
	for (const auto &n : names)
		if (n.compare(0, prefix.size(), prefix) == 0)
			found.push_back(n);
	return found;
}

// The cast is unchecked, so the buffer must come from the recording renderer. The result refers to
// the buffer's own data and is valid just as long as the buffer lives.
const std::vector<uint8_t> &bytes_of(const std::shared_ptr<qn::GpuBuffer> &buffer) {
	return static_cast<const RecordingBuffer &>(*buffer).data;
}

// N comes from the array's type, and each value takes two bytes in the machine's own byte order.
// An array of 36 indices gives 72 bytes.
template <size_t N> std::vector<uint8_t> as_bytes(const uint16_t (&values)[N]) {
	std::vector<uint8_t> bytes(N * 2);
	std::memcpy(bytes.data(), values, N * 2);
	return bytes;
}

} // namespace

// --- passes ---

TEST(RenderPasses, NamesComeFromOneTableAndOutsideValuesGiveNone) {
	EXPECT_EQ(qn::GetRenderPassDisplayName({RenderPass::Shadow, RenderPass::Depth, nullptr}), "Shadow-Depth");
	EXPECT_EQ(qn::GetRenderPassDisplayName({RenderPass::Transparent, RenderPass::FS_SpotLight, nullptr}),
		"Transparent-FS_SpotLight");
	EXPECT_EQ(qn::GetRenderPassDisplayName({RenderPass::Opaque, RenderPass::FS_Constant, nullptr}), "Opaque-FS_Constant");
	EXPECT_EQ(qn::GetRenderPassName(RenderPass::Picking), "Picking");
	EXPECT_EQ(qn::GetRenderPassName(RenderPass::Depth), "Depth");
	EXPECT_EQ(qn::GetRenderSequenceName(RenderPass::FramebufferDependent), "FramebufferDependent");
	// The sentinels and anything beyond them are no names (and no read past the table).
	for (uint8_t v : {4, 5, 200, 255})
		EXPECT_EQ(qn::GetRenderSequenceName(RenderPass::Sequence(v)), "") << int(v);
	for (uint8_t v : {14, 15, 200, 255})
		EXPECT_EQ(qn::GetRenderPassName(RenderPass::Pass(v)), "") << int(v);

	// A default pass holds 4 and 14, the first values after the named ones, so both of its names
	// would come out empty.
	const RenderPass pass;
	EXPECT_EQ(pass.sequence, 4);
	EXPECT_EQ(pass.pass, 14);
	EXPECT_FALSE(pass.light);
}

// --- construction, Initialize ---

TEST(RenderSystemObject, ConstructionMakesItTheRenderSystemWithItsDefaults) {
	RendererEnvironment env;
	{
		qn::RenderSystem rs;
		EXPECT_EQ(qn::g_render_system, &rs);
		EXPECT_EQ(rs.GetFxScale(), 2);
		// Bits 4 to 7 of the flags form a number from 0 to 15. With 0x10 in the flags, (0x10 >> 4)
		// & 15 gives the expected 1.
		EXPECT_EQ((rs.render_flags >> 4) & 15, 1u);
		EXPECT_EQ(rs.GetAASampleCount(), 1);
		EXPECT_EQ(rs.shadow_map_size, 1024);
		EXPECT_EQ(rs.shadow_map_flags & 1, 1u);
		EXPECT_EQ(rs.internal_resolution, qn::IntVector2(0, 0));
		EXPECT_EQ(rs.immediate_vertex_layout.stride, 20);
		EXPECT_TRUE(rs.clear_color_flag && rs.clear_depth_flag && rs.assume_continuous_normals);
		EXPECT_EQ(rs.clear_color.a, 1.f);

		// A second one trips the assertion (and takes over; the first stays alive).
		reported_assertions().clear();
		{
			qn::RenderSystem second;
			// The assertion is recorded and execution goes on, so the second object is fully
			// built. The list was cleared above, which makes exactly one entry the right count.
			ASSERT_EQ(reported_assertions().size(), 1u);
			EXPECT_NE(reported_assertions()[0].find("!g_render_system"), std::string::npos);
		}
		// The second object had taken the global over, so it is pointed back at `rs`. The check
		// after the block then tests what the destruction of `rs` does to it.
		qn::g_render_system = &rs;
	}
	EXPECT_EQ(qn::g_render_system, nullptr);
}

TEST(RenderSystemObject, InitializeWith3DLoadsThirteenShadersAndMakesTargetsAndBuffers) {
	RenderSystemEnvironment e;
	e.render_system.Initialize(e.renderer, true);
	std::vector<std::string> expected_paths;
	// Shaders are not loaded in index order: 8 and 9 come before 6 and 7. Position 6 of the list
	// therefore holds shader 8, the spotlight one checked below.
	for (uint32_t i : {0, 1, 2, 3, 4, 5, 8, 9, 6, 7, 10, 11, 12})
		expected_paths.push_back(qn::GetCoreShaderPath(i));
	EXPECT_EQ(e.renderer->loaded_shaders, expected_paths);
	EXPECT_EQ(expected_paths[6], "@core/shaders/ds_spotlight.isl");

	const auto calls = e.renderer->GetCallNames();
	// Compose, feedback, multisample, post-process and shadow map targets, each made and created.
	EXPECT_EQ(with_prefix(calls, "NewRenderTarget").size(), 5u);
	EXPECT_EQ(with_prefix(calls, "CreateRenderTarget").size(), 5u);
	EXPECT_EQ(with_prefix(calls, "CreateTexture shadow_map"),
		(std::vector<std::string>{"CreateTexture shadow_map 1024x1024 4 3"}));
	EXPECT_EQ(e.render_system.shadow_map_target->depth_texture, e.render_system.shadow_map);
	// The first number is the size in bytes. The index data has two bytes per index, so 12 bytes
	// are the quad's 6 indices and 72 are the box's 36.
	EXPECT_EQ(with_prefix(calls, "CreateBuffer"),
		(std::vector<std::string>{"CreateBuffer 12 0 0", "CreateBuffer 1024 1 1", "CreateBuffer 72 0 0",
			"CreateBuffer 4096 0 1", "CreateBuffer 16384 1 1"}));
	EXPECT_EQ(bytes_of(e.render_system.quad_index_buffer), as_bytes(qn::kQuadIndices));
	EXPECT_EQ(bytes_of(e.render_system.box_index_buffer), as_bytes(qn::kBoxIndices));
	// Index 35 is the last of the box's 36 and starts at byte 70. On a little-endian machine that
	// byte is its low half, so the last index is 7.
	EXPECT_EQ(bytes_of(e.render_system.box_index_buffer)[2 * 35], 7);
	EXPECT_EQ(bytes_of(e.render_system.quad_vertex_buffer).size(), 1024u);
	ASSERT_TRUE(e.render_system.instance_buffer);
	EXPECT_TRUE(bytes_of(e.render_system.instance_buffer).empty()); // made, never created
	// The forward technique at the fallback size.
	EXPECT_EQ(e.render_system.internal_resolution, qn::IntVector2(256, 256));
	EXPECT_EQ(e.render_system.compose_target->color_textures[0], e.render_system.t_compose[0]);
	EXPECT_EQ(e.render_system.initialised.load(), 1);
}

TEST(RenderSystemObject, InitializeWithout3DMakesNoFrameTexturesButTheFiveBuffers) {
	RenderSystemEnvironment e;
	e.render_system.Initialize(e.renderer, false);
	std::vector<std::string> expected_paths;
	for (uint32_t i = 0; i < 5; ++i)
		expected_paths.push_back(qn::GetCoreShaderPath(i));
	EXPECT_EQ(e.renderer->loaded_shaders, expected_paths);
	const auto calls = e.renderer->GetCallNames();
	// Two targets are still made, but the multisample and post-process ones are not among them,
	// and no texture is created for either.
	EXPECT_EQ(with_prefix(calls, "NewRenderTarget").size(), 2u);
	EXPECT_EQ(with_prefix(calls, "CreateTexture").size(), 0u);
	EXPECT_EQ(with_prefix(calls, "CreateBuffer").size(), 5u);
	EXPECT_FALSE(e.render_system.multisample_target);
	EXPECT_FALSE(e.render_system.post_process_target);
	EXPECT_FALSE(e.render_system.shadow_map);
	EXPECT_FALSE(e.render_system.t_compose[0]);
}

// --- techniques ---

TEST(RenderTechniques, TexturesByNameFormatAndSize) {
	RenderSystemEnvironment e;
	e.render_system.Initialize(e.renderer, true);
	e.renderer->ClearCalls();
	// Initialize has already set up this technique. Setting it again still creates each texture
	// anew, so the full list appears.
	e.render_system.SetRenderTechnique(qn::TechniqueForward, false);
	EXPECT_EQ(with_prefix(e.renderer->GetCallNames(), "CreateTexture"),
		(std::vector<std::string>{"CreateTexture t_compose0 256x256 0 3", "CreateTexture t_compose1 256x256 0 3",
			"CreateTexture t_color_aa 256x256 0 3", "CreateTexture t_depth_aa 256x256 4 3",
			"CreateTexture t_depth 256x256 4 3", "CreateTexture t_color_read 256x256 0 3",
			"CreateTexture t_depth_read 256x256 4 3"}));
	qn::RenderSystem &rs = e.render_system;
	// In the forward technique the multisample target takes the `_aa` textures, while compose and
	// feedback each have their own depth texture.
	EXPECT_EQ(rs.multisample_target->color_textures[0], rs.t_color_aa);
	EXPECT_EQ(rs.multisample_target->depth_texture, rs.t_depth_aa);
	EXPECT_EQ(rs.compose_target->depth_texture, rs.t_depth);
	EXPECT_EQ(rs.feedback_target->color_textures[0], rs.t_color_read);
	EXPECT_EQ(rs.feedback_target->depth_texture, rs.t_depth_read);

	// Float colour for the colour textures; the set size stays (no surface is asked).
	e.renderer->output_size = qn::IntVector2(640, 480);
	rs.internal_resolution = qn::IntVector2(320, 200);
	e.renderer->ClearCalls();
	rs.SetRenderTechnique(qn::TechniqueForward, true);
	// With true as the second argument the number after the size changes from 0 to 3 for this
	// colour texture. The size is 320x200, so the output surface's 640x480 did not override it.
	EXPECT_EQ(with_prefix(e.renderer->GetCallNames(), "CreateTexture t_compose0"),
		(std::vector<std::string>{"CreateTexture t_compose0 320x200 3 3"}));

	// Without a size, the output surface's.
	rs.internal_resolution = qn::IntVector2(0, 0);
	rs.SetRenderTechnique(qn::TechniqueForward, false);
	// The size found is also stored, so the following calls go on using it until it is changed.
	EXPECT_EQ(rs.internal_resolution, qn::IntVector2(640, 480));
}

TEST(RenderTechniques, SampleCountsGiveAALevelsAndSixteenIsNotLost) {
	// The level is the smallest power of two that covers the sample count, held between 0 and 4.
	// So 3 needs 2^2 = 4 and gives level 2, 5 gives 3 and 9 gives 4; 0 and -3 give 0, and 100
	// stops at 4.
	const struct {
		int samples;
		int level;
	} cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {16, 4}, {0, 0}, {-3, 0}, {100, 4}};
	for (const auto &c : cases) {
		RenderSystemEnvironment e;
		e.render_system.Initialize(e.renderer, true);
		e.renderer->aa_levels.clear();
		// The count takes effect when the textures are created, so it has to be set before the
		// technique.
		e.render_system.SetAASampleCount(c.samples);
		e.render_system.SetRenderTechnique(qn::TechniqueForward, false);
		const auto &levels = e.renderer->aa_levels;
		const std::string expected = std::to_string(c.level);
		EXPECT_NE(std::find(levels.begin(), levels.end(), "t_color_aa " + expected), levels.end()) << c.samples;
		EXPECT_NE(std::find(levels.begin(), levels.end(), "t_depth_aa " + expected), levels.end()) << c.samples;
		// The plain depth texture stays at level 0 whatever the sample count is.
		EXPECT_NE(std::find(levels.begin(), levels.end(), "t_depth 0"), levels.end()) << c.samples;
	}
}

TEST(RenderTechniques, NoMultisampleTexturesWithoutFramebufferBlit) {
	RenderSystemEnvironment e;
	// Cleared before Initialize, because that is where the forward textures are first made.
	e.renderer->capability_flags = 0;
	e.render_system.SetAASampleCount(8);
	e.render_system.Initialize(e.renderer, true);
	EXPECT_FALSE(e.render_system.t_color_aa);
	EXPECT_FALSE(e.render_system.t_depth_aa);
	EXPECT_TRUE(e.render_system.t_depth);
	// Eight samples were asked for, yet each recorded level is 0. Looking at the last character is
	// enough because levels have one digit.
	for (const auto &level : e.renderer->aa_levels)
		EXPECT_EQ(level.back(), '0') << level;
}

TEST(RenderTechniques, DeferredCarriesTheGBufferAndOtherValuesOnlyComposeAndRead) {
	RenderSystemEnvironment e;
	qn::RenderSystem &rs = e.render_system;
	rs.Initialize(e.renderer, true);
	// A weak pointer does not keep the texture alive, so its expiry shows that the render system
	// and its targets have both let go.
	std::weak_ptr<qn::Texture> color_aa = rs.t_color_aa;
	e.renderer->ClearCalls();
	rs.SetRenderTechnique(qn::TechniqueDeferred, false);
	EXPECT_TRUE(color_aa.expired()) << "switching to deferred releases the multisample textures";
	EXPECT_FALSE(rs.t_depth_aa);
	EXPECT_EQ(with_prefix(e.renderer->GetCallNames(), "CreateTexture t_gbuffer"),
		(std::vector<std::string>{"CreateTexture t_gbuffer0 256x256 3 3", "CreateTexture t_gbuffer1 256x256 3 3",
			"CreateTexture t_gbuffer2 256x256 3 3", "CreateTexture t_gbuffer3 256x256 3 3"}));
	// The multisample target is reused for deferred: the four G-buffer textures take the place of
	// the `_aa` colour texture, with `t_depth` as depth.
	ASSERT_EQ(rs.multisample_target->color_texture_count, 4u);
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(rs.multisample_target->color_textures[i], rs.t_gbuffer[i]);
	EXPECT_EQ(rs.multisample_target->depth_texture, rs.t_depth);
	EXPECT_EQ(rs.compose_target->color_textures[0], rs.t_compose[0]);

	// These copies keep the attached textures alive across the switch, so the comparison
	// afterwards is with the same objects.
	const auto compose_colour = rs.compose_target->color_textures[0];
	const auto compose_depth = rs.compose_target->depth_texture;
	e.renderer->ClearCalls();
	// A value that is neither technique creates the compose and read textures but leaves the
	// compose target's attachments as they were. The target therefore still holds its depth
	// texture after `t_depth` itself has been emptied.
	rs.SetRenderTechnique(2, false);
	EXPECT_EQ(with_prefix(e.renderer->GetCallNames(), "CreateTexture"),
		(std::vector<std::string>{"CreateTexture t_compose0 256x256 0 3", "CreateTexture t_compose1 256x256 0 3",
			"CreateTexture t_color_read 256x256 0 3", "CreateTexture t_depth_read 256x256 4 3"}));
	EXPECT_EQ(rs.compose_target->color_textures[0], compose_colour);
	EXPECT_EQ(rs.compose_target->depth_texture, compose_depth);
	EXPECT_FALSE(rs.t_depth);
	EXPECT_FALSE(rs.t_gbuffer[0]);
}

TEST(RenderTechniques, InternalResolutionRemakesTheTextures) {
	RenderSystemEnvironment e;
	e.render_system.Initialize(e.renderer, true);
	e.renderer->ClearCalls();
	e.render_system.SetInternalResolution(qn::IntVector2(100, 50));
	// The space at the end of the prefix matters: without it `t_depth_aa` and `t_depth_read` would
	// match as well.
	EXPECT_EQ(with_prefix(e.renderer->GetCallNames(), "CreateTexture t_depth "),
		(std::vector<std::string>{"CreateTexture t_depth 100x50 4 3"}));
}

// --- view ---

TEST(RenderSystemView, ViewportUVScaleIsTheViewportOverTheInternalResolution) {
	RenderSystemEnvironment e;
	e.render_system.internal_resolution = qn::IntVector2(2048, 1024);
	e.renderer->SetViewport(qn::Rect(0.f, 0.f, 1280.f, 720.f));
	const qn::Vector2 scale = e.render_system.GetViewportUVScale();
	// 1280 / 2048 = 0.625 and 720 / 1024 = 0.703125, each axis on its own.
	EXPECT_FLOAT_EQ(scale.x, 0.625f);
	EXPECT_FLOAT_EQ(scale.y, 0.703125f);
}

TEST(RenderSystemView, SetViewBuildsTheFrustumAndViewStatesRoundTrip) {
	RenderSystemEnvironment e;
	qn::RenderSystem &rs = e.render_system;
	// The view matrix is the camera's placement in the world, not the inverse of it: the camera
	// stands at z = -10 and looks towards +z. The point at z = -20 used below is therefore 10
	// behind it.
	const qn::Matrix4 view = qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, 0.f, -10.f));
	const qn::Matrix4 previous = qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, 0.f, -11.f));
	const qn::Matrix44 projection = qn::ComputePerspectiveProjectionMatrix(1.f, 100.f, 1.f, qn::Vector2(1.f, 1.f));
	rs.SetView(view, previous, projection, 3);
	EXPECT_EQ(e.renderer->view_matrix, view);
	EXPECT_EQ(e.renderer->previous_view_matrix, previous);
	EXPECT_EQ(e.renderer->projection_matrix, projection);
	EXPECT_EQ(rs.view_flag, 3);
	// The origin is 10 in front of the camera: inside; a point behind the camera is not.
	const auto inside = [&](const qn::Vector3 &p) {
		for (const auto &plane : rs.frustum.planes)
			if (qn::DistanceToPlane(plane, p) > 0.f)
				return false;
		return true;
	};
	EXPECT_TRUE(inside(qn::Vector3(0.f, 0.f, 0.f)));
	EXPECT_FALSE(inside(qn::Vector3(0.f, 0.f, -20.f)));

	e.renderer->SetViewport(qn::Rect(0.f, 0.f, 64.f, 32.f));
	const qn::ViewState saved = rs.GetViewState();
	rs.SetView(previous, projection, 0); // the shadow-view form: previous = view
	EXPECT_EQ(e.renderer->previous_view_matrix, previous);
	// The camera is now at z = -11, so this point is 0.5 in front of it and closer than the near
	// distance of 1.
	EXPECT_FALSE(inside(qn::Vector3(0.f, 0.f, -10.5f)));
	e.renderer->SetViewport(qn::Rect(0.f, 0.f, 8.f, 8.f));
	// Restoring brings back the frustum together with the viewport, matrices and flag. If it kept
	// the other camera's planes, culling would not match the restored view.
	rs.SetViewState(saved);
	EXPECT_EQ(e.renderer->GetViewport(), qn::Rect(0.f, 0.f, 64.f, 32.f));
	EXPECT_EQ(e.renderer->view_matrix, view);
	EXPECT_EQ(e.renderer->previous_view_matrix, previous);
	EXPECT_EQ(rs.view_flag, 3);
	EXPECT_TRUE(inside(qn::Vector3(0.f, 0.f, 0.f)));
}

TEST(RenderSystemObject, CapabilityWarningsAndShadowMaps) {
	RenderSystemEnvironment e;
	e.renderer->capability_flags = 0;
	e.render_system.shadow_map_flags = 0;
	// Drops lines logged during set-up, so what is taken next comes from LogRenderCapabilities
	// alone.
	LogCapture::get().take();
	e.render_system.LogRenderCapabilities();
	auto lines = LogCapture::get().take();
	EXPECT_TRUE(contains(lines, "warn: Insufficient RBO support, falling back to RTT: No hardware MSAA"));
	EXPECT_TRUE(contains(lines, "warn: Shadow-mapping support disabled"));

	e.render_system.CreateShadowMaps(512);
	lines = LogCapture::get().take();
	EXPECT_TRUE(contains(lines, "debug: Create shadow maps (512x512)"));
	// The size passed in is also stored, replacing the default of 1024.
	EXPECT_EQ(e.render_system.shadow_map_size, 512);
	ASSERT_TRUE(e.render_system.shadow_map);
	EXPECT_EQ(e.render_system.shadow_map->name, "shadow_map");
	e.renderer->capability_flags = 1;
	e.render_system.LogRenderCapabilities();
	// Both warnings are gone once the capability flag is set and the shadow map exists, although
	// the test itself never sets shadow_map_flags back.
	EXPECT_TRUE(LogCapture::get().take().empty());
}
