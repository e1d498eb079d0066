// Motion blur against the recording back-end: its passes in the order every effect issues them,
// the textures it makes and keeps, what stops it before the first pass, its deferred setters and
// its reflected fields.

#include "engine/render/render_material.h"
#include "engine/render/surface_shader.h"
#include "foundation/call_queue.h"
#include "reflection/serialization.h"
#include "reflection/type.h"
#include "reflection/type_field.h"
#include "scene/components/motion_blur_post_process.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/post_process_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace qn_test;
using qn::RenderPass;

namespace {

using Lines = std::vector<std::string>;

const char *const kShaders[] = {"@core/shaders/velocity_tile_max.isl", "@core/shaders/velocity_neighbour_max.isl",
	"@core/shaders/motion_blur.isl"};

class MotionBlur : public testing::Test {
protected:
	void SetUp() override {
		// The frame's opaque list holds one draw record whose surface has a program for each of
		// the two geometry passes, so that the protocol shows which pass drew it.
		auto surface = std::make_shared<qn::SurfaceShader>("surface");
		for (RenderPass::Pass pass : {RenderPass::PP_Velocity, RenderPass::PP_NormalDepth}) {
			auto program = env.renderer->NewShader("surface " + qn::GetRenderPassName(pass));
			program->SetReady();
			surface->programs[pass] = program;
		}
		auto material = std::make_shared<qn::RenderMaterial>("material");
		material->surface_shader = surface;
		qn::RenderPrimitive record;
		record.index_count = 6;
		record.index_buffer = env.renderer->NewBufferWithSize(12, qn::IndexBuffer, qn::BufferStatic);
		record.vertex_buffer = env.renderer->NewBufferWithSize(48, qn::VertexBuffer, qn::BufferStatic);
		record.vertex_layout = qn::GetPositionVertexLayout();
		record.material = material;
		env.render_system.primitive_lists.primitives[RenderPass::Opaque].push_back(record);
		env.renderer->ClearCalls();
	}

	bool apply() { return env.Apply(*effect); }
	Lines created() { return env.Calls({"CreateTexture"}); }

	PostProcessEnvironment env{1920, 1080};
	std::shared_ptr<qn::MotionBlurPostProcess> effect = std::make_shared<qn::MotionBlurPostProcess>();
};

TEST_F(MotionBlur, NewEffectHoldsItsConstructorValues) {
	EXPECT_EQ(effect->GetBlurRadius(), 8);
	EXPECT_EQ(effect->GetSampleCount(), 15);
	EXPECT_EQ(effect->GetExposure(), 1.f);
	EXPECT_EQ(effect->GetTypeName(), "MotionBlurPostProcess");
	EXPECT_EQ(effect->GetAspect(), "PostProcess");
	EXPECT_EQ(effect->type, qn::g_type_registry->GetType("MotionBlurPostProcess"));
	EXPECT_EQ(effect->flags, qn::Component::Enabled | qn::Component::ShowInEditor);
	EXPECT_EQ(effect->GetSharedPtr(), effect);
}

// Every pass of one Apply at 1920 x 1080, in the order of the pass protocol: output, depth for
// the geometry passes, bind, viewport only when it changes, shader, uniforms by name, quad.
TEST_F(MotionBlur, PassesFollowTheProtocol) {
	ASSERT_TRUE(apply());
	const Lines expected = {
		// The motion pass draws the opaque list with its velocity programs (each draw then sets
		// its surface's own depth states).
		"ColorTexture motion_blur_velocity", "DepthTexture motion_blur_depth", "SetRenderTarget",
		"EnableDepthWrite 1", "EnableDepthTest 1", "Clear 65535", "SetShader surface PP_Velocity",
		"EnableDepthTest 1", "EnableDepthWrite 1",
		// Normals and depth over the same depth texture.
		"ColorTexture normal_depth", "DepthTexture motion_blur_depth", "SetRenderTarget", "Clear 65535",
		"SetShader surface PP_NormalDepth", "EnableDepthTest 1", "EnableDepthWrite 1",
		"EnableDepthTest 0", "EnableDepthWrite 0",
		// The two reductions draw one pixel per tile over their whole texture.
		"ColorTexture tile_max", "SetRenderTarget", "SetViewport 0,0,240,135",
		"SetShader @core/shaders/velocity_tile_max.isl", "Uniform u_tile_size = 8",
		"Uniform u_velocity = motion_blur_velocity", "Quad 1,1",
		"ColorTexture neighbour_max", "SetRenderTarget", "SetShader @core/shaders/velocity_neighbour_max.isl",
		"Uniform u_tile_max = tile_max", "Quad 1,1",
		// The gather writes the destination at the frame's viewport and UV scale.
		"ColorTexture destination", "SetRenderTarget", "SetViewport 0,0,1920,1080",
		"SetShader @core/shaders/motion_blur.isl", "Uniform u_source = source", "Uniform u_normal_depth = normal_depth",
		"Uniform u_velocity = motion_blur_velocity", "Uniform u_neighbour_max = neighbour_max",
		"Uniform u_random = halton 2,3", "Uniform u_exposure = 1", "Uniform u_sample_count = 15",
		"Uniform u_tile_size = 8", "Quad 1,1"};
	EXPECT_EQ(env.Calls({"ColorTexture", "DepthTexture", "SetRenderTarget", "EnableDepth", "SetViewport", "Clear",
				  "SetShader ", "Uniform", "Quad"}),
		expected);
	// The depth texture stays attached to the target after the geometry passes.
	EXPECT_EQ(env.renderer->CountCalls("DepthTexture none"), 0u);
}

// The gather's quad takes the viewport's share of the internal resolution; the tile passes
// always cover their whole texture.
TEST_F(MotionBlur, OnlyTheGatherTakesTheViewportUVScale) {
	env.renderer->SetViewport(qn::Rect(0.f, 0.f, 960.f, 540.f));
	env.renderer->ClearCalls();
	ASSERT_TRUE(apply());
	EXPECT_EQ(env.Calls({"Quad"}), (Lines{"Quad 1,1", "Quad 1,1", "Quad 0.5,0.5"}));
	EXPECT_EQ(env.Calls({"SetViewport"}), (Lines{"SetViewport 0,0,240,135", "SetViewport 0,0,960,540"}));
}

// The frame-sized textures follow the destination; the tiles follow its size and BlurRadius.
TEST_F(MotionBlur, TexturesAndTilesFollowTheDestinationAndRadius) {
	const struct {
		uint32_t width, height;
		int32_t radius;
		const char *tiles;
	} cases[] = {
		{1920, 1080, 8, "240x135"},
		{1920, 1080, 7, "275x155"},
		{1366, 768, 8, "171x96"},
		{5, 3, 8, "1x1"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " radius " + std::to_string(c.radius));
		effect = std::make_shared<qn::MotionBlurPostProcess>();
		effect->SetBlurRadius(c.radius);
		env.Resize(c.width, c.height);
		ASSERT_TRUE(apply());
		const std::string frame = std::to_string(c.width) + "x" + std::to_string(c.height);
		EXPECT_EQ(created(), (Lines{
			"CreateTexture normal_depth " + frame + " 3 3",
			"CreateTexture motion_blur_velocity " + frame + " 3 3",
			"CreateTexture motion_blur_depth " + frame + " 5 1",
			"CreateTexture tile_max " + std::string(c.tiles) + " 3 3",
			"CreateTexture neighbour_max " + std::string(c.tiles) + " 3 3",
			"CreateTexture halton 2,3 128x128 8 2",
		}));
	}
}

// 0 turns the effect off; a negative radius would ask for negative tile counts and is off too.
// Nothing is loaded, made or drawn.
TEST_F(MotionBlur, BlurRadiusZeroOrNegativeDrawsNothing) {
	for (int32_t radius : {0, -1, -8}) {
		SCOPED_TRACE(radius);
		effect = std::make_shared<qn::MotionBlurPostProcess>();
		effect->SetBlurRadius(radius);
		env.renderer->ClearCalls();
		env.renderer->loaded_shaders.clear();
		EXPECT_FALSE(apply());
		EXPECT_TRUE(env.renderer->loaded_shaders.empty());
		EXPECT_EQ(env.Calls({"NewTexture", "CreateTexture", "SetRenderTarget", "ColorTexture", "Clear"}), Lines{});
		EXPECT_FALSE(effect->tile_max_texture);
	}
	// UpdateTargets alone refuses to make tile textures for such a radius.
	EXPECT_FALSE(effect->UpdateTargets(*env.renderer, 1920, 1080));
	EXPECT_EQ(env.renderer->CountCalls("CreateTexture tile_max"), 0u);
}

// While a shader is being built, Apply stops there, asks no further, and draws nothing; once
// all three are done it draws the same frame. A shader once handed out is kept, not asked again.
TEST_F(MotionBlur, WaitsForItsShadersInOrder) {
	env.renderer->pending = {kShaders[1]};
	EXPECT_FALSE(apply());
	EXPECT_FALSE(apply());
	EXPECT_EQ(env.renderer->loaded_shaders, (Lines{kShaders[0], kShaders[1]}));
	EXPECT_EQ(env.Calls({"CreateTexture", "SetRenderTarget", "Clear"}), Lines{});

	ASSERT_EQ(env.renderer->building.size(), 1u);
	env.renderer->building[0]->SetReady();
	EXPECT_TRUE(apply());
	EXPECT_EQ(env.renderer->loaded_shaders, (Lines{kShaders[0], kShaders[1], kShaders[2]}));
	EXPECT_EQ(env.renderer->CountCalls("SetShader @core/shaders/motion_blur.isl"), 1u);
}

TEST_F(MotionBlur, MissingShaderIsAskedForEveryFrame) {
	env.renderer->missing = {kShaders[2]};
	for (int frame = 0; frame < 3; ++frame)
		EXPECT_FALSE(apply());
	const Lines &asked = env.renderer->loaded_shaders;
	EXPECT_EQ(std::count(asked.begin(), asked.end(), kShaders[2]), 3);
	EXPECT_EQ(std::count(asked.begin(), asked.end(), kShaders[0]), 1);
	EXPECT_EQ(env.Calls({"SetRenderTarget", "Clear"}), Lines{});
}

// The random texture is made at the first successful Apply and kept through size changes; its
// 32768 bytes are each below 255.
TEST_F(MotionBlur, RandomTextureIsMadeOnce) {
	ASSERT_TRUE(apply());
	ASSERT_TRUE(apply());
	env.Resize(640, 360);
	ASSERT_TRUE(apply());
	EXPECT_EQ(env.renderer->CountCalls("CreateTexture halton 2,3"), 0u); // not again after the resize
	const auto &random = static_cast<const RecordingTexture &>(*effect->random_texture);
	ASSERT_EQ(random.data.size(), 32768u);
	EXPECT_TRUE(std::all_of(random.data.begin(), random.data.end(), [](uint8_t b) { return b < 255; }));
	// Noise, not a constant: many distinct values.
	EXPECT_GT(std::set<uint8_t>(random.data.begin(), random.data.end()).size(), 200u);
}

// After the frame size changes, the same Apply remakes the frame and tile textures and draws;
// a BlurRadius change remakes only the tiles.
TEST_F(MotionBlur, SizeChangeRemakesTexturesInTheSameFrame) {
	ASSERT_TRUE(apply());
	EXPECT_EQ(created().size(), 6u);
	env.renderer->ClearCalls();
	ASSERT_TRUE(apply());
	EXPECT_EQ(created(), Lines{});

	env.Resize(1280, 720);
	ASSERT_TRUE(apply());
	EXPECT_EQ(created(), (Lines{"CreateTexture normal_depth 1280x720 3 3",
		"CreateTexture motion_blur_velocity 1280x720 3 3", "CreateTexture motion_blur_depth 1280x720 5 1",
		"CreateTexture tile_max 160x90 3 3", "CreateTexture neighbour_max 160x90 3 3"}));
	EXPECT_EQ(env.renderer->CountCalls("ColorTexture destination"), 1u);

	effect->SetBlurRadius(16);
	env.renderer->ClearCalls();
	ASSERT_TRUE(apply());
	EXPECT_EQ(created(), (Lines{"CreateTexture tile_max 80x45 3 3", "CreateTexture neighbour_max 80x45 3 3"}));
}

// A texture the back-end reports failed stops Apply before its first pass, keeps what was made
// before it, and is asked for again at the next Apply.
TEST_F(MotionBlur, FailedTextureStopsBeforeAnyPass) {
	ASSERT_TRUE(apply());
	effect->SetBlurRadius(4); // the tiles must be made again
	env.renderer->Fail("CreateTexture");
	env.renderer->ClearCalls();
	EXPECT_FALSE(apply());
	EXPECT_FALSE(apply());
	EXPECT_EQ(created(), (Lines{"CreateTexture tile_max 480x270 3 3", "CreateTexture tile_max 480x270 3 3"}));
	EXPECT_EQ(env.Calls(), Lines{});
	EXPECT_TRUE(effect->velocity_texture && effect->velocity_texture->IsReady());
}

// On a back-end that fails every texture, the motion texture stops it: the normal and depth
// texture is only asked to exist.
TEST_F(MotionBlur, FailedMotionTextureStopsTheFirstApply) {
	env.renderer->Fail("CreateTexture");
	EXPECT_FALSE(apply());
	EXPECT_EQ(created(), (Lines{"CreateTexture normal_depth 1920x1080 3 3",
		"CreateTexture motion_blur_velocity 1920x1080 3 3"}));
	EXPECT_EQ(env.Calls(), Lines{});
}

// Outside a scene a setter stores at once; in one it waits for the owner's commit, and a getter
// before the commit still answers the old value. An effect destroyed before the commit is skipped.
TEST_F(MotionBlur, SettersStoreAtOnceOutsideASceneAndAtCommitInside) {
	effect->SetSampleCount(9);
	EXPECT_EQ(effect->GetSampleCount(), 9);

	const auto queue = std::make_shared<qn::call_queue_mt>();
	effect->commit_queue = queue;
	effect->SetBlurRadius(4);
	effect->SetSampleCount(21);
	effect->SetExposure(0.5f);
	EXPECT_EQ(effect->GetBlurRadius(), 8);
	EXPECT_EQ(effect->GetSampleCount(), 9);
	EXPECT_EQ(effect->GetExposure(), 1.f);
	queue->execute();
	EXPECT_EQ(effect->GetBlurRadius(), 4);
	EXPECT_EQ(effect->GetSampleCount(), 21);
	EXPECT_EQ(effect->GetExposure(), 0.5f);

	// No clamp: a negative radius is stored as given (Apply treats it as off).
	effect->SetBlurRadius(-3);
	effect.reset();
	queue->execute();
}

// The three fields as documents and tools see them, reached through the setters.
TEST_F(MotionBlur, FieldsAreDeclaredWithTheirDefaultsOverThePostProcessBase) {
	qn::TypeRegistry &registry = *qn::g_type_registry;
	qn::DeclareMotionBlurPostProcessType(registry);
	qn::DeclareMotionBlurPostProcessPointerType(registry);
	qn::Type *type = registry.GetType("MotionBlurPostProcess");
	ASSERT_EQ(type->bases.size(), 1u);
	EXPECT_EQ(type->bases[0].type, registry.GetType("PostProcessComponent"));
	EXPECT_EQ(type->fields.size(), 3u);
	// A new effect holds every default, so a document of it would hold none of them.
	EXPECT_TRUE(type->HasDefaultValues(effect.get()));

	const struct {
		const char *name;
		const char *value_type;
	} fields[] = {{"BlurRadius", "Int"}, {"SampleCount", "Int"}, {"Exposure", "Float"}};
	for (const auto &f : fields) {
		qn::TypeField *field = type->FindField(f.name);
		ASSERT_TRUE(field) << f.name;
		EXPECT_EQ(field->value_type_name, f.value_type) << f.name;
		EXPECT_TRUE(field->hint.empty()) << f.name;
	}
	const int32_t radius = 7;
	type->FindField("BlurRadius")->Set(effect.get(), &radius);
	EXPECT_EQ(effect->GetBlurRadius(), 7);
	EXPECT_FALSE(type->HasDefaultValues(effect.get()));
	float exposure = 0.f;
	type->FindField("Exposure")->Get(effect.get(), &exposure);
	EXPECT_EQ(exposure, 1.f);

	// In a scene a set through the field waits for the commit too.
	const auto queue = std::make_shared<qn::call_queue_mt>();
	effect->commit_queue = queue;
	const int32_t samples = 5;
	type->FindField("SampleCount")->Set(effect.get(), &samples);
	EXPECT_EQ(effect->GetSampleCount(), 15);
	queue->execute();
	EXPECT_EQ(effect->GetSampleCount(), 5);

	qn::Type *pointer = registry.GetType("sMotionBlurPostProcess");
	EXPECT_EQ(registry.GetType("std::shared_ptr<qn::MotionBlurPostProcess>"), pointer);
	EXPECT_EQ(pointer->size, int32_t(sizeof(std::shared_ptr<qn::MotionBlurPostProcess>)));
	EXPECT_TRUE(pointer->shared_ptr_accessor);
}

} // namespace

// A new effect writes none of its three properties; changed ones are written and read back into
// a new effect, in each document form.
TEST_F(MotionBlur, ChangedPropertiesRoundTripThroughEachDocumentForm) {
	qn::DeclareMotionBlurPostProcessType(*qn::g_type_registry);
	qn::Type *type = qn::g_type_registry->GetType<qn::MotionBlurPostProcess>();
	const auto round_trip = [type](const Form &form, const qn::MotionBlurPostProcess &written,
								qn::MotionBlurPostProcess &read) {
		auto writer = make_writer(form.format);
		EXPECT_TRUE(writer->EnterScope("Effect"));
		EXPECT_TRUE(qn::Serialize(*writer, &written, type));
		EXPECT_TRUE(writer->ExitScope());
		const std::string bytes = to_bytes(*writer);
		bool ok = false;
		auto reader = load(form.format, bytes, ok);
		EXPECT_TRUE(ok && reader->EnterFirstChildScope());
		EXPECT_TRUE(qn::Deserialize(*reader, &read, type));
		return bytes;
	};
	for (const Form &form : kDocumentForms) {
		SCOPED_TRACE(form.name);
		qn::MotionBlurPostProcess fresh, unchanged;
		const std::string bytes = round_trip(form, fresh, unchanged);
		for (const char *name : {"BlurRadius", "SampleCount", "Exposure"})
			EXPECT_EQ(bytes.find(name), std::string::npos) << name;

		qn::MotionBlurPostProcess changed, read;
		changed.SetBlurRadius(12);
		changed.SetSampleCount(31);
		changed.SetExposure(0.75f);
		round_trip(form, changed, read);
		EXPECT_EQ(read.GetBlurRadius(), 12);
		EXPECT_EQ(read.GetSampleCount(), 31);
		EXPECT_EQ(read.GetExposure(), 0.75f);
	}
}
