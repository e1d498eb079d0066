/*
 * Checks which calls the render state cache sends to the renderer, in what order, and what it
 * leaves out when nothing changed. Drawing or a direct Commit binds the shader first, then sends
 * the state marked by dirty bits, clears those bits and raises the counters. Tests that call
 * Commit themselves set the cache's fields by hand and must raise the matching bits too. A
 * recording renderer keeps the calls as text, so the tests clear that record after their set-up
 * and compare what follows. The surface states are also checked on their own, without the cache.
 */
#include "engine/render/primitive_drawing.h"
#include "engine/render/render_state_cache.h"
#include "engine/render/render_system.h"
#include "tests/support/render_system_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qn_test;
using qn::RenderPass;
using qn::RenderStateCache;

namespace {

// A program that reads the light's shadow map.
struct ShadowReadingShader : RecordingShader {
	// Ready from construction, so Commit can bind it without any compilation.
	ShadowReadingShader() : RecordingShader("shadow reader") { SetReady(); }
	// Answers yes for each builtin, so the shader also passes as one that samples the depth
	// buffer. The list test further down relies on that.
	bool IsBuiltinUsed(uint8_t) const override { return true; }
};

} // namespace

TEST(RenderStateCache, AfterResetTheFirstDrawAppliesEveryStateInOrder) {
	RenderSystemEnvironment e;
	auto material = e.material(RenderPass::FS_Constant, false);
	auto vertices = e.buffer(48, qn::VertexBuffer);
	qn::RenderPrimitive p = e.primitive(material, vertices, qn::Vector3(1.f, 2.f, 3.f));
	// Differs from the current model in x alone, 0 against 1, so mixing up the two matrices would
	// fail one of the checks below.
	p.previous_model = qn::Matrix4::TranslationMatrix(qn::Vector3(0.f, 2.f, 3.f));
	p.picking_id = 7;
	e.renderer->ClearCalls();
	qn::DrawRenderPrimitives(e.render_system, &p, 1, {RenderPass::Opaque, RenderPass::FS_Constant, nullptr});

	// The order is part of the check: the shader is bound before buffers and values are sent. No
	// shadow map is set, so a texture named no_shadow_map is made during the commit and passed
	// with the system values.
	const std::vector<std::string> expected = {"SetShader", "SetIndexSource " + std::to_string(e.handle(e.indices)),
		"SetVertexSource " + std::to_string(e.handle(vertices)) + " 12", "NewTexture no_shadow_map",
		"SetShaderSystemBuiltins no_shadow_map", "SetShaderCameraBuiltins", "SetShaderTransformationBuiltins",
		"SetShaderPickingIdBuiltins 7", "EnableAlphaToCoverage 0", "SetDepthFunc 3", "EnableDepthTest 1",
		"EnableDepthWrite 1", "EnableBlending 0", "EnableCulling 1", "SetShaderValues material",
		"DrawElements 1 6 1 0"};
	EXPECT_EQ(e.renderer->GetCallNames(), expected);
	EXPECT_EQ(e.renderer->model_matrix, p.model);
	EXPECT_EQ(e.renderer->previous_model_matrix, p.previous_model);
	const RenderStateCache &cache = e.render_system.state_cache;
	EXPECT_EQ(cache.dirty, 0u);
	// One draw from a clean cache raises each of these counters exactly once, however many
	// renderer calls the change took.
	for (auto counter : {RenderStateCache::CountPreviousModel, RenderStateCache::CountModel,
			 RenderStateCache::CountShader, RenderStateCache::CountMaterial, RenderStateCache::CountIndexBuffer,
			 RenderStateCache::CountVertexBuffer, RenderStateCache::CountVertexLayout, RenderStateCache::CountDrawState,
			 RenderStateCache::CountLight, RenderStateCache::CountCommits})
		EXPECT_EQ(cache.counters[counter], 1u) << counter;
	for (auto counter : {RenderStateCache::CountUnused, RenderStateCache::CountSkeleton, RenderStateCache::CountPass})
		EXPECT_EQ(cache.counters[counter], 0u) << counter;
}

TEST(RenderStateCache, CommitsWithoutChangesOnlyRebindTheShadowMap) {
	RenderSystemEnvironment e;
	RenderStateCache &cache = e.render_system.state_cache;
	cache.shader = e.program("plain");
	// Commit goes by the dirty bits, so filling in the shader field alone would not get it bound.
	cache.dirty = RenderStateCache::DirtyAll;
	ASSERT_TRUE(cache.Commit(e.render_system));
	e.renderer->ClearCalls();
	EXPECT_TRUE(cache.Commit(e.render_system));
	EXPECT_TRUE(cache.Commit(e.render_system));
	EXPECT_TRUE(e.renderer->GetCallNames().empty());
	// A commit that sends nothing is still counted, while the shader counter rises just when the
	// shader changes: three commits, one shader.
	EXPECT_EQ(cache.counters[RenderStateCache::CountCommits], 3u);
	EXPECT_EQ(cache.counters[RenderStateCache::CountShader], 1u);

	// A program that reads the shadow map has it bound again at every commit: it may have been
	// drawn into since.
	e.render_system.shadow_map = e.renderer->NewShadowMap(4, 4, "shadow_map");
	cache.shader = std::make_shared<ShadowReadingShader>();
	cache.dirty = RenderStateCache::DirtyShader;
	ASSERT_TRUE(cache.Commit(e.render_system));
	e.renderer->ClearCalls();
	EXPECT_TRUE(cache.Commit(e.render_system));
	// With no dirty bits this is the whole trace; neither the shader nor any other state is sent
	// along with it.
	EXPECT_EQ(e.renderer->GetCallNames(), (std::vector<std::string>{"UnbindTexture shadow_map"}));
}

TEST(RenderStateCache, ANewProgramGetsTheVertexSourceAgain) {
	RenderSystemEnvironment e;
	RenderStateCache &cache = e.render_system.state_cache;
	cache.shader = e.program("first");
	cache.vertex_buffer = e.buffer(48, qn::VertexBuffer);
	cache.vertex_layout = qn::GetPositionVertexLayout();
	cache.dirty = RenderStateCache::DirtyAll;
	ASSERT_TRUE(cache.Commit(e.render_system));
	cache.shader = e.program("second");
	// The vertex bits stay clear, so the SetVertexSource call below can come from the program
	// change alone. Vertex attributes may sit at other locations in another program, which is why
	// the source has to be set again.
	cache.dirty = RenderStateCache::DirtyShader;
	e.renderer->ClearCalls();
	ASSERT_TRUE(cache.Commit(e.render_system));
	EXPECT_EQ(e.renderer->CountCalls("SetVertexSource " + std::to_string(e.handle(cache.vertex_buffer))), 1u);
	EXPECT_EQ(cache.counters[RenderStateCache::CountVertexBuffer], 1u) << "the buffer itself did not change";
}

TEST(RenderStateCache, AShaderThatCannotBeBoundKeepsEveryDirtyBit) {
	RenderSystemEnvironment e;
	RenderStateCache &cache = e.render_system.state_cache;
	// Covers two ways to have no usable shader: none at all, as Reset leaves it, and one that was
	// made but is not ready yet.
	for (const bool pending : {false, true}) {
		cache.Reset();
		if (pending)
			cache.shader = e.renderer->NewShader("pending");
		cache.material = e.material(RenderPass::Depth, false);
		cache.dirty = RenderStateCache::DirtyAll;
		e.renderer->ClearCalls();
		EXPECT_FALSE(cache.Commit(e.render_system));
		// Keeping the bits lets a later Commit send everything once the shader can be bound. If
		// they were cleared here, those states would never reach the renderer.
		EXPECT_EQ(cache.dirty, uint32_t(RenderStateCache::DirtyAll));
		// The shader is tried first and nothing follows its failure, so no state is sent for a
		// draw that will not happen.
		EXPECT_EQ(e.renderer->GetCallNames(), (std::vector<std::string>{"SetShader"}));
		EXPECT_EQ(cache.counters[RenderStateCache::CountCommits], 0u);
	}
}

TEST(RenderStateCache, ResetMakesTheNextDrawApplyTheSurfaceStates) {
	RenderSystemEnvironment e;
	RenderStateCache &cache = e.render_system.state_cache;
	cache.Reset();
	// Neither reset value matches a real draw: SequenceCount lies past the last sequence, and -1
	// differs from the 0 of a surface without flags.
	EXPECT_EQ(cache.sequence, RenderPass::SequenceCount);
	EXPECT_EQ(cache.surface_flags, -1);
	EXPECT_EQ(cache.model, qn::Matrix4::Identity);
	auto material = e.material(RenderPass::Depth, false);
	auto vertices = e.buffer(48, qn::VertexBuffer);
	const qn::RenderPrimitive p = e.primitive(material, vertices, qn::Vector3());
	// Every real sequence differs from the reset value: each first draw applies the states.
	for (uint8_t sequence = 0; sequence < RenderPass::SequenceCount; ++sequence) {
		cache.Reset();
		// The shader, material and flags are filled in with what the draw will ask for and the
		// dirty bits are cleared. That leaves the sequence as the difference that must cause the
		// surface states to be applied.
		cache.shader = material->surface_shader->programs[RenderPass::Depth];
		cache.material = material;
		cache.surface_flags = 0;
		cache.dirty = 0;
		e.renderer->ClearCalls();
		qn::DrawRenderPrimitive(e.render_system, {RenderPass::Sequence(sequence), RenderPass::Depth, nullptr}, p);
		// Applying the surface states makes this call exactly once, so counting it counts the
		// applications.
		EXPECT_EQ(e.renderer->CountCalls("EnableAlphaToCoverage"), 1u) << int(sequence);
		EXPECT_EQ(e.renderer->CountCalls("DrawElements"), 1u) << int(sequence);
	}
}

TEST(RenderStateCache, SurfaceStatesBySequenceFlagsAndLight) {
	using qn::SurfaceBlendAdditive;
	using qn::SurfaceBlendAlpha;
	// A light turns an opaque surface from writing depth without blending into blending without
	// writing depth, so its share is laid over what was drawn before. For an alpha-blended surface
	// it changes just the second blend argument, from 3 to 1. The FramebufferDependent and Shadow
	// rows touch neither depth writes nor blending.
	const struct Case {
		int32_t flags;
		uint8_t sequence;
		bool light;
		std::vector<std::string> calls; // between the depth function and culling
	} cases[] = {
		{0, RenderPass::Opaque, false, {"EnableDepthTest 1", "EnableDepthWrite 1", "EnableBlending 0"}},
		{0, RenderPass::Opaque, true, {"EnableDepthWrite 0", "EnableBlending 1", "SetBlendFunc 2 1"}},
		{SurfaceBlendAdditive, RenderPass::Transparent, false,
			{"EnableDepthWrite 0", "EnableBlending 1", "SetBlendFunc 1 1"}},
		{SurfaceBlendAlpha, RenderPass::Transparent, false,
			{"EnableDepthWrite 0", "EnableBlending 1", "SetBlendFunc 2 3"}},
		{SurfaceBlendAlpha, RenderPass::Transparent, true,
			{"EnableDepthWrite 0", "EnableBlending 1", "SetBlendFunc 2 1"}},
		{0, RenderPass::Transparent, false, {"EnableDepthWrite 0", "EnableBlending 0"}},
		{0, RenderPass::FramebufferDependent, false, {}},
		{0, RenderPass::Shadow, true, {}},
	};
	for (const Case &c : cases) {
		RecordingRenderer r;
		qn::RenderSystem::ApplySurfaceRenderState(r, c.flags, c.sequence, c.light);
		// Each case shares this start and the culling call at the end; the row supplies what lies
		// between.
		std::vector<std::string> expected = {"EnableAlphaToCoverage 0", "SetDepthFunc 3"};
		expected.insert(expected.end(), c.calls.begin(), c.calls.end());
		expected.push_back("EnableCulling 1");
		EXPECT_EQ(r.GetCallNames(), expected) << c.flags << " " << int(c.sequence) << " " << c.light;
	}
	RecordingRenderer r;
	// The Shadow sequence adds no calls of its own, so the three flags show up alone: alpha test
	// turns coverage on, the forced depth function gives 7 instead of 3, and double-sided turns
	// culling off.
	qn::RenderSystem::ApplySurfaceRenderState(r,
		qn::SurfaceAlphaTest | qn::SurfaceForceDepthFuncAlways | qn::SurfaceDoubleSided, RenderPass::Shadow, false);
	EXPECT_EQ(r.GetCallNames(),
		(std::vector<std::string>{"EnableAlphaToCoverage 1", "SetDepthFunc 7", "EnableCulling 0"}));
}

// Inside one list a program keeps what it was sent: bound again, it gets its draw's model values
// and a picking id that changed, not the frame and camera values. A program that samples the
// depth buffer gets them again (its texture unit may have been taken meanwhile), and so does
// every program in the next list and in a draw outside a list.
TEST(RenderStateCache, AProgramBoundAgainInAListIsSentOnlyWhatItLacks) {
	const RenderPass opaque{RenderPass::Opaque, RenderPass::FS_Constant, nullptr};
	for (const bool samples_depth : {false, true}) {
		RenderSystemEnvironment e;
		auto first = e.material(RenderPass::FS_Constant, false);
		auto second = e.material(RenderPass::FS_Constant, false);
		if (samples_depth)
			for (auto &material : {first, second})
				material->surface_shader->programs[RenderPass::FS_Constant] = std::make_shared<ShadowReadingShader>();
		auto vertices = e.buffer(48, qn::VertexBuffer);
		// Depth order alternates the two programs.
		std::vector<qn::RenderPrimitive> list = {e.primitive(first, vertices, qn::Vector3(0.f, 0.f, 1.f)),
			e.primitive(second, vertices, qn::Vector3(0.f, 0.f, 2.f)),
			e.primitive(first, vertices, qn::Vector3(0.f, 0.f, 3.f)),
			e.primitive(second, vertices, qn::Vector3(0.f, 0.f, 4.f))};
		list[2].picking_id = 5;

		// The second round must give the same counts. `second` still holds picking id 0 from the
		// first round and is sent 0 again, because what a program was sent is forgotten between
		// lists.
		for (int round = 0; round < 2; ++round) {
			e.renderer->ClearCalls();
			qn::DrawRenderPrimitives(e.render_system, list.data(), unsigned(list.size()), opaque);
			// Two plain programs get these values once each, at their first bind, which makes 2.
			// Programs that sample depth get them at each of the four binds.
			const size_t frame_values = samples_depth ? 4u : 2u;
			const std::vector<std::string> calls = e.renderer->GetCallNames();
			// Counted by whole name, because CountCalls also accepts a longer call that starts
			// with the text, and SetShaderSystemBuiltins starts with SetShader.
			EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetShader"), 4);
			EXPECT_EQ(e.renderer->CountCalls("SetShaderSystemBuiltins"), frame_values) << samples_depth << round;
			EXPECT_EQ(e.renderer->CountCalls("SetShaderCameraBuiltins"), frame_values) << samples_depth << round;
			EXPECT_EQ(e.renderer->CountCalls("SetShaderTransformationBuiltins"), 4u) << samples_depth << round;
			// For plain programs the ids go 0 to `first`, 0 to `second`, then 5 to `first`. The
			// fourth draw needs 0 and `second` already has it, so nothing is sent. Depth-sampling
			// programs get the id at each bind, which adds the fourth entry.
			const std::vector<std::string> picking = samples_depth
				? std::vector<std::string>{"SetShaderPickingIdBuiltins 0", "SetShaderPickingIdBuiltins 0",
					  "SetShaderPickingIdBuiltins 5", "SetShaderPickingIdBuiltins 0"}
				: std::vector<std::string>{"SetShaderPickingIdBuiltins 0", "SetShaderPickingIdBuiltins 0",
					  "SetShaderPickingIdBuiltins 5"};
			EXPECT_EQ(e.renderer->GetCallNames({"SetShaderPickingIdBuiltins"}), picking) << samples_depth << round;
			EXPECT_EQ(e.renderer->CountCalls("DrawElements 1 6 1 0"), 4u);
		}

		// Outside a list the bound program gets every engine value for a new model.
		e.renderer->ClearCalls();
		// This primitive uses `second`, the program the list's last draw left bound, but with
		// another model: z is 2 instead of 4. So the values must be sent again without a new bind.
		qn::DrawRenderPrimitive(e.render_system, opaque, list[1]);
		const std::vector<std::string> calls = e.renderer->GetCallNames();
		EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetShader"), 0) << "the program stays bound";
		EXPECT_EQ(e.renderer->CountCalls("SetShaderSystemBuiltins"), 1u);
		EXPECT_EQ(e.renderer->CountCalls("SetShaderCameraBuiltins"), 1u);
		EXPECT_EQ(e.renderer->CountCalls("SetShaderTransformationBuiltins"), 1u);
	}
}
