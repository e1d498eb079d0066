// Motion blur against the recording back-end: its passes in the order every effect issues them,
// the textures it makes and keeps, what stops it before the first pass, its deferred setters and
// its reflected fields.

#include "engine/render/render_system.h"
#include "engine/renderer/render_target.h"
#include "foundation/call_queue.h"
#include "reflection/type.h"
#include "reflection/type_field.h"
#include "scene/components/motion_blur_post_process.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"
#include "tests/support/render_system_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

using namespace qn_test;
using qn::RenderPass;

namespace {

// Writes out the calls of the pass protocol: attached textures, viewports, shaders by name,
// uniforms by name with their values, and the UV scale of each full-screen quad.
class PassRenderer : public RenderSystemRenderer {
public:
	std::shared_ptr<qn::GpuShader> LoadShader(const std::string &path, bool cached) override {
		if (pending.count(path)) {
			loaded_shaders.push_back(path);
			auto &shader = pending[path];
			if (!shader)
				shader = NewShader(path);
			return shader;
		}
		return RenderSystemRenderer::LoadShader(path, cached);
	}
	// The textures named in `failing` come out failed.
	bool CreateTexture(qn::Texture &texture, const void *data, uint32_t size, uint32_t width, uint32_t height,
		qn::TextureFormat format, qn::TextureAA aa, qn::TextureUsage usage, bool mipmap) override {
		if (!failing.count(texture.name))
			return RenderSystemRenderer::CreateTexture(texture, data, size, width, height, format, aa, usage, mipmap);
		record("CreateTexture " + texture.name + " failed");
		texture.SetFailed();
		return false;
	}
	void SetRenderTargetColorTexture(qn::RenderTarget &target, std::shared_ptr<qn::Texture> texture) override {
		record("ColorTexture " + (texture ? texture->name : std::string("none")));
		RenderSystemRenderer::SetRenderTargetColorTexture(target, std::move(texture));
	}
	void SetRenderTargetDepthTexture(qn::RenderTarget &target, std::shared_ptr<qn::Texture> texture) override {
		record("DepthTexture " + (texture ? texture->name : std::string("none")));
		RenderSystemRenderer::SetRenderTargetDepthTexture(target, std::move(texture));
	}
	void SetViewport(const qn::Rect &rect) override {
		record("Viewport " + number(rect.sx) + "," + number(rect.sy) + "," + number(rect.ex) + "," + number(rect.ey));
		RenderSystemRenderer::SetViewport(rect);
	}
	bool SetShader(const std::shared_ptr<qn::GpuShader> &shader) override {
		record("Shader " + (shader ? shader->name : std::string("none")));
		bound_shader = shader;
		return shader && shader->IsReady();
	}
	qn::ShaderVariable GetShaderVariable(const std::string &name) override {
		record("Uniform " + name);
		return {};
	}
	void SetShaderInt(const qn::ShaderVariable &, const int32_t *values, uint32_t) override {
		record("Int " + std::to_string(values[0]));
	}
	void SetShaderFloat(const qn::ShaderVariable &, const float *values, uint32_t) override {
		record("Float " + number(values[0]));
	}
	// The full-screen quad writes its 4 corners of position and UV; the third has the UV scale.
	bool UpdateBuffer(qn::GpuBuffer &buffer, const void *data, uint32_t offset, uint32_t size) override {
		if (size == 20 * sizeof(float)) {
			float corners[20];
			std::memcpy(corners, data, sizeof(corners));
			record("Quad " + number(corners[13]) + "," + number(corners[14]));
		}
		return RenderSystemRenderer::UpdateBuffer(buffer, data, offset, size);
	}
	void Note(const std::string &what) { record(what); }

	static std::string number(float v) {
		std::string s = std::to_string(v);
		s.erase(s.find_last_not_of('0') + 1);
		if (s.back() == '.')
			s.pop_back();
		return s;
	}

	// Shaders handed out pending, for the test to finish.
	std::map<std::string, std::shared_ptr<qn::GpuShader>> pending;
	std::set<std::string> failing;
};

// Stands for the frame's opaque geometry: notes each pass it is drawn in.
class NotingPrimitive : public qn::CustomRenderPrimitive {
public:
	explicit NotingPrimitive(PassRenderer &renderer) : renderer(renderer) {}
	void Draw(qn::RenderSystem &, const RenderPass &pass) override {
		renderer.Note("Geometry " + qn::GetRenderPassDisplayName(pass));
	}
	qn::MinMax GetWorldBounds() const override { return {}; }
	PassRenderer &renderer;
};

const char *const kShaders[] = {"@core/shaders/velocity_tile_max.isl", "@core/shaders/velocity_neighbour_max.isl",
	"@core/shaders/motion_blur.isl"};

class MotionBlur : public testing::Test {
protected:
	void SetUp() override {
		renderer->Open();
		rs.SetInternalResolution(qn::IntVector2(1920, 1080));
		rs.Initialize(renderer, true);
		renderer->SetViewport(qn::Rect(0.f, 0.f, 1920.f, 1080.f));
		lists.custom[RenderPass::Opaque].push_back(std::make_shared<NotingPrimitive>(*renderer));
		resize(1920, 1080);
		renderer->ClearCalls();
		renderer->loaded_shaders.clear();
	}
	void TearDown() override { rs.Free(); }

	// Compose textures of the given size, as the render system hands them in.
	void resize(uint32_t width, uint32_t height) {
		const auto texture = [&](const char *name) {
			return renderer->NewTextureWithSize(name, width, height, qn::TextureRGBA8, qn::TextureNoAA,
				qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false);
		};
		source = texture("source");
		destination = texture("destination");
	}
	bool apply() { return effect->Apply(rs, lists, rs.post_process_target, source, destination); }

	// The calls of interest, in order.
	std::vector<std::string> calls(const std::vector<std::string> &prefixes) {
		std::vector<std::string> found;
		for (const std::string &c : renderer->GetCallNames())
			for (const std::string &p : prefixes)
				if (c.compare(0, p.size(), p) == 0) {
					found.push_back(c);
					break;
				}
		return found;
	}
	std::vector<std::string> created() { return calls({"CreateTexture"}); }

	RendererEnvironment env;
	std::shared_ptr<PassRenderer> renderer = std::make_shared<PassRenderer>();
	qn::RenderSystem rs;
	qn::RenderPrimitiveLists lists;
	std::shared_ptr<qn::Texture> source, destination;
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
	const std::vector<std::string> expected = {
		// The motion pass draws the opaque geometry into the motion texture.
		"ColorTexture motion_blur_velocity", "DepthTexture motion_blur_depth", "SetRenderTarget",
		"EnableDepthWrite 1", "EnableDepthTest 1", "Clear 65535", "Geometry Opaque-PP_Velocity",
		// Normals and depth over the same depth texture.
		"ColorTexture normal_depth", "DepthTexture motion_blur_depth", "SetRenderTarget", "Clear 65535",
		"Geometry Opaque-PP_NormalDepth", "EnableDepthTest 0", "EnableDepthWrite 0",
		// The two reductions draw one pixel per tile over their whole texture.
		"ColorTexture tile_max", "SetRenderTarget", "Viewport 0,0,240,135", "Shader @core/shaders/velocity_tile_max.isl",
		"Uniform u_tile_size", "Int 8", "Uniform u_velocity", "SetShaderTexture motion_blur_velocity", "Quad 1,1",
		"ColorTexture neighbour_max", "SetRenderTarget", "Shader @core/shaders/velocity_neighbour_max.isl",
		"Uniform u_tile_max", "SetShaderTexture tile_max", "Quad 1,1",
		// The gather writes the destination at the frame's viewport and UV scale.
		"ColorTexture destination", "SetRenderTarget", "Viewport 0,0,1920,1080", "Shader @core/shaders/motion_blur.isl",
		"Uniform u_source", "SetShaderTexture source", "Uniform u_normal_depth", "SetShaderTexture normal_depth",
		"Uniform u_velocity", "SetShaderTexture motion_blur_velocity", "Uniform u_neighbour_max",
		"SetShaderTexture neighbour_max", "Uniform u_random", "SetShaderTexture halton 2,3", "Uniform u_exposure",
		"Float 1", "Uniform u_sample_count", "Int 15", "Uniform u_tile_size", "Int 8", "Quad 1,1"};
	EXPECT_EQ(calls({"ColorTexture", "DepthTexture", "SetRenderTarget", "EnableDepth", "Viewport", "Clear", "Geometry",
				  "Shader", "Uniform", "Int", "Float", "SetShaderTexture", "Quad"}),
		expected);
	// The depth texture stays attached to the target after the geometry passes.
	EXPECT_EQ(renderer->CountCalls("DepthTexture none"), 0u);
}

// The gather's quad takes the viewport's share of the internal resolution; the tile passes
// always cover their whole texture.
TEST_F(MotionBlur, OnlyTheGatherTakesTheViewportUVScale) {
	renderer->SetViewport(qn::Rect(0.f, 0.f, 960.f, 540.f));
	renderer->ClearCalls();
	ASSERT_TRUE(apply());
	EXPECT_EQ(calls({"Quad"}), (std::vector<std::string>{"Quad 1,1", "Quad 1,1", "Quad 0.5,0.5"}));
	EXPECT_EQ(calls({"Viewport"}), (std::vector<std::string>{"Viewport 0,0,240,135", "Viewport 0,0,960,540"}));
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
		resize(c.width, c.height);
		renderer->ClearCalls();
		ASSERT_TRUE(apply());
		const std::string frame = std::to_string(c.width) + "x" + std::to_string(c.height);
		EXPECT_EQ(created(), (std::vector<std::string>{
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
		renderer->ClearCalls();
		renderer->loaded_shaders.clear();
		EXPECT_FALSE(apply());
		EXPECT_TRUE(renderer->loaded_shaders.empty());
		EXPECT_TRUE(calls({"NewTexture", "CreateTexture", "SetRenderTarget", "ColorTexture", "Clear"}).empty());
		EXPECT_FALSE(effect->tile_max_texture);
	}
	// UpdateTargets alone refuses to make tile textures for such a radius.
	EXPECT_FALSE(effect->UpdateTargets(*renderer, 1920, 1080));
	EXPECT_EQ(renderer->CountCalls("CreateTexture tile_max"), 0u);
}

// While a shader is being built, Apply stops there, asks no further, and draws nothing; once
// all three are done it draws the same frame. A shader once handed out is kept, not asked again.
TEST_F(MotionBlur, WaitsForItsShadersInOrder) {
	renderer->pending[kShaders[1]];
	EXPECT_FALSE(apply());
	EXPECT_FALSE(apply());
	EXPECT_EQ(renderer->loaded_shaders, (std::vector<std::string>{kShaders[0], kShaders[1]}));
	EXPECT_TRUE(calls({"CreateTexture", "SetRenderTarget", "Clear"}).empty());

	renderer->pending[kShaders[1]]->SetReady();
	EXPECT_TRUE(apply());
	EXPECT_EQ(renderer->loaded_shaders, (std::vector<std::string>{kShaders[0], kShaders[1], kShaders[2]}));
	EXPECT_EQ(renderer->CountCalls("Shader @core/shaders/motion_blur.isl"), 1u);
}

TEST_F(MotionBlur, MissingShaderIsAskedForEveryFrame) {
	renderer->missing = {kShaders[2]};
	for (int frame = 0; frame < 3; ++frame)
		EXPECT_FALSE(apply());
	EXPECT_EQ(std::count(renderer->loaded_shaders.begin(), renderer->loaded_shaders.end(), kShaders[2]), 3);
	EXPECT_EQ(std::count(renderer->loaded_shaders.begin(), renderer->loaded_shaders.end(), kShaders[0]), 1);
	EXPECT_TRUE(calls({"SetRenderTarget", "Clear"}).empty());
}

// The random texture is made at the first successful Apply and kept through size changes; its
// 32768 bytes are each below 255.
TEST_F(MotionBlur, RandomTextureIsMadeOnce) {
	ASSERT_TRUE(apply());
	ASSERT_TRUE(apply());
	resize(640, 360);
	ASSERT_TRUE(apply());
	EXPECT_EQ(renderer->CountCalls("CreateTexture halton 2,3"), 1u);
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
	ASSERT_TRUE(apply());
	EXPECT_EQ(created().size(), 6u); // the second frame made nothing
	renderer->ClearCalls();
	resize(1280, 720);
	renderer->ClearCalls();
	ASSERT_TRUE(apply());
	EXPECT_EQ(created(), (std::vector<std::string>{"CreateTexture normal_depth 1280x720 3 3",
		"CreateTexture motion_blur_velocity 1280x720 3 3", "CreateTexture motion_blur_depth 1280x720 5 1",
		"CreateTexture tile_max 160x90 3 3", "CreateTexture neighbour_max 160x90 3 3"}));
	EXPECT_EQ(renderer->CountCalls("ColorTexture destination"), 1u);
	EXPECT_EQ(effect->normal_depth_texture->GetWidth(), 1280);

	effect->SetBlurRadius(16);
	renderer->ClearCalls();
	ASSERT_TRUE(apply());
	EXPECT_EQ(created(),
		(std::vector<std::string>{"CreateTexture tile_max 80x45 3 3", "CreateTexture neighbour_max 80x45 3 3"}));
}

// A texture that fails stops Apply before its first pass; the next frame asks for it again and
// keeps what was made before it.
TEST_F(MotionBlur, FailedTextureStopsBeforeAnyPass) {
	const std::vector<std::string> order = {"normal_depth", "motion_blur_velocity", "motion_blur_depth", "tile_max",
		"neighbour_max", "halton 2,3"};
	for (size_t failed = 1; failed < order.size(); ++failed) {
		SCOPED_TRACE(order[failed]);
		effect = std::make_shared<qn::MotionBlurPostProcess>();
		renderer->failing = {order[failed]};
		renderer->ClearCalls();
		EXPECT_FALSE(apply());
		EXPECT_TRUE(calls({"SetRenderTarget", "ColorTexture", "Clear", "Shader"}).empty());
		EXPECT_EQ(created().back(), "CreateTexture " + order[failed] + " failed");
		EXPECT_EQ(created().size(), failed + 1);

		renderer->failing.clear();
		renderer->ClearCalls();
		EXPECT_TRUE(apply());
		const std::vector<std::string> made = created();
		ASSERT_FALSE(made.empty());
		EXPECT_EQ(made.front().rfind("CreateTexture " + order[failed] + " ", 0), 0u) << made.front();
		EXPECT_EQ(made.size(), order.size() - failed);
	}
}

// Outside a scene a setter stores at once; in one it waits for the owner's commit, and a getter
// before the commit still answers the old value. An effect destroyed before the commit is skipped.
TEST_F(MotionBlur, SettersStoreAtOnceOutsideASceneAndAtCommitInside) {
	effect->SetSampleCount(9);
	EXPECT_EQ(effect->GetSampleCount(), 9);

	qn::call_queue_mt queue;
	effect->commit_queue = &queue;
	effect->SetBlurRadius(4);
	effect->SetSampleCount(21);
	effect->SetExposure(0.5f);
	EXPECT_EQ(effect->GetBlurRadius(), 8);
	EXPECT_EQ(effect->GetSampleCount(), 9);
	EXPECT_EQ(effect->GetExposure(), 1.f);
	queue.execute();
	EXPECT_EQ(effect->GetBlurRadius(), 4);
	EXPECT_EQ(effect->GetSampleCount(), 21);
	EXPECT_EQ(effect->GetExposure(), 0.5f);

	// No clamp: a negative radius is stored as given (Apply treats it as off).
	effect->SetBlurRadius(-3);
	effect.reset();
	queue.execute();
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
	qn::call_queue_mt queue;
	effect->commit_queue = &queue;
	const int32_t samples = 5;
	type->FindField("SampleCount")->Set(effect.get(), &samples);
	EXPECT_EQ(effect->GetSampleCount(), 15);
	queue.execute();
	EXPECT_EQ(effect->GetSampleCount(), 5);

	qn::Type *pointer = registry.GetType("sMotionBlurPostProcess");
	EXPECT_EQ(registry.GetType("std::shared_ptr<qn::MotionBlurPostProcess>"), pointer);
	EXPECT_EQ(pointer->size, int32_t(sizeof(std::shared_ptr<qn::MotionBlurPostProcess>)));
	EXPECT_TRUE(pointer->shared_ptr_accessor);
}

} // namespace
