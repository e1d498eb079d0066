// Ambient obscurance against the recording back-end: when it declines, which shaders and
// textures it asks for at which size, and the passes it issues in the order every effect shares.
// Its declared fields are read and written through the three document forms.

#include "engine/render/render_system.h"
#include "engine/renderer/render_target.h"
#include "foundation/frustum.h"
#include "reflection/math_types.h"
#include "reflection/serialization.h"
#include "scene/components/sao_post_process.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/render_system_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace qn_test;
using qn::RenderPass;
using qn::SAOPostProcess;
using Log = std::vector<std::string>;

namespace {

std::string number(float value, int digits = 6) {
	char text[32];
	std::snprintf(text, sizeof(text), "%.*g", digits, value);
	return text;
}

std::string name_of(const std::shared_ptr<qn::Texture> &texture) { return texture ? texture->name : "-"; }

// The recording back-end writing the pass protocol out as one line per step: attachments, binds,
// viewports, shaders, uniforms by name with their values, clears and draws. Shaders whose path
// is in `pending` come back still building until the test marks them ready.
class PassRenderer : public RenderSystemRenderer {
public:
	std::shared_ptr<qn::GpuShader> LoadShader(const std::string &path, bool cached) override {
		if (!pending.count(path))
			return RenderSystemRenderer::LoadShader(path, cached);
		loaded_shaders.push_back(path);
		auto shader = NewShader(path);
		pending[path] = shader;
		return shader;
	}
	void SetRenderTargetColorTexture(qn::RenderTarget &target, std::shared_ptr<qn::Texture> texture) override {
		passes.push_back("colour " + name_of(texture));
		RenderSystemRenderer::SetRenderTargetColorTexture(target, std::move(texture));
	}
	void SetRenderTargetDepthTexture(qn::RenderTarget &target, std::shared_ptr<qn::Texture> texture) override {
		passes.push_back("depth " + name_of(texture));
		RenderSystemRenderer::SetRenderTargetDepthTexture(target, std::move(texture));
	}
	void SetRenderTarget(std::shared_ptr<qn::RenderTarget> target) override {
		passes.push_back("bind");
		RenderSystemRenderer::SetRenderTarget(std::move(target));
	}
	void SetViewport(const qn::Rect &rect) override {
		passes.push_back("viewport " + number(rect.sx) + " " + number(rect.sy) + " " + number(rect.ex) + " " +
			number(rect.ey));
		RenderSystemRenderer::SetViewport(rect);
	}
	bool SetShader(const std::shared_ptr<qn::GpuShader> &shader) override {
		passes.push_back("shader " + (shader ? shader->GetName() : std::string("-")));
		return RenderSystemRenderer::SetShader(shader);
	}
	qn::ShaderVariable GetShaderVariable(const std::string &name) override {
		variable = name;
		return {};
	}
	void SetShaderFloat(const qn::ShaderVariable &, const float *values, uint32_t) override {
		passes.push_back(variable + " " + number(values[0]));
	}
	void SetShaderFloat2(const qn::ShaderVariable &, const float *values, uint32_t) override {
		passes.push_back(variable + " " + number(values[0]) + "," + number(values[1]));
	}
	void SetShaderInt(const qn::ShaderVariable &, const int32_t *values, uint32_t) override {
		passes.push_back(variable + " " + std::to_string(values[0]));
	}
	void SetShaderTexture(const qn::ShaderVariable &, const qn::Texture &texture) override {
		passes.push_back(variable + " " + texture.name);
	}
	void EnableDepthTest(bool on) override { passes.push_back(std::string("depth test ") + (on ? "on" : "off")); }
	void EnableDepthWrite(bool on) override { passes.push_back(std::string("depth write ") + (on ? "on" : "off")); }
	void Clear(qn::Color color, float depth, qn::ClearFlags flags) override {
		passes.push_back("clear " + number(color.r) + "," + number(color.g) + "," + number(color.b) + "," +
			number(color.a, 3) + " " + number(depth) + " " + std::to_string(flags));
	}
	void DrawElements(qn::GpuPrimitiveType, uint32_t, qn::IndexType, uint32_t) override { passes.push_back("quad"); }

	Log passes;
	std::map<std::string, std::shared_ptr<qn::GpuShader>> pending;

private:
	std::string variable;
};

// Writes down each pass the opaque list is drawn with, and is never drawn from another list.
class NotingPrimitive : public qn::CustomRenderPrimitive {
public:
	NotingPrimitive(Log &log, std::string name) : log(log), name(std::move(name)) {}
	void Draw(qn::RenderSystem &, const RenderPass &pass) override {
		log.push_back(name + " " + qn::GetRenderPassDisplayName(pass));
	}
	qn::MinMax GetWorldBounds() const override { return {}; }

	Log &log;
	std::string name;
};

class SAOPostProcessTest : public ::testing::Test {
protected:
	void SetUp() override {
		renderer->Open();
		render_system.renderer = renderer;
		render_system.quad_index_buffer = buffer(12, qn::IndexBuffer);
		render_system.quad_vertex_buffer = buffer(80, qn::VertexBuffer);
		// Depth 0.1 to 50: the normal and depth pass clears to the far plane.
		render_system.SetView(qn::Matrix4(),
			qn::ComputePerspectiveProjectionMatrix(0.1f, 50.f, 2.f, qn::Vector2(1.f, 1.f)), 0);
		lists.custom[RenderPass::Opaque].push_back(std::make_shared<NotingPrimitive>(renderer->passes, "opaque"));
		lists.custom[RenderPass::Transparent].push_back(
			std::make_shared<NotingPrimitive>(renderer->passes, "transparent"));
		Resize(1920, 1080);
	}
	void TearDown() override { render_system.Free(); }

	std::shared_ptr<qn::GpuBuffer> buffer(uint32_t size, qn::BufferType type) {
		auto b = renderer->NewBuffer();
		renderer->CreateBuffer(*b, nullptr, size, type, qn::BufferStatic);
		return b;
	}
	// A frame of that size: compose textures, internal resolution and viewport.
	void Resize(uint16_t width, uint16_t height) {
		source = renderer->NewTextureWithSize("compose_0", width, height, qn::TextureRGBA8, qn::TextureNoAA,
			qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false);
		destination = renderer->NewTextureWithSize("compose_1", width, height, qn::TextureRGBA8, qn::TextureNoAA,
			qn::TextureIsRenderTarget | qn::TextureIsShaderResource, false);
		render_system.internal_resolution = qn::IntVector2(width, height);
		renderer->SetViewport(qn::Rect(0.f, 0.f, float(width), float(height)));
	}
	bool Apply() {
		renderer->passes.clear();
		renderer->loaded_shaders.clear();
		renderer->ClearCalls();
		return effect->Apply(render_system, lists, target, source, destination);
	}
	// "name WxH format usage" of each texture made, in order.
	Log MadeTextures() {
		Log made;
		for (const auto &call : renderer->GetCalls("CreateTexture "))
			made.push_back(call.what.substr(14));
		return made;
	}
	// Pixels per view-space unit at depth 1 for a viewport `height` pixels high.
	float DistanceScale(float height) const { return height / (2.f * renderer->projection_matrix.m[1][1]); }

	RendererEnvironment env;
	std::shared_ptr<PassRenderer> renderer = std::make_shared<PassRenderer>();
	qn::RenderSystem render_system;
	qn::RenderPrimitiveLists lists;
	std::shared_ptr<qn::RenderTarget> target = renderer->NewRenderTarget();
	std::shared_ptr<qn::Texture> source, destination;
	std::shared_ptr<SAOPostProcess> effect = std::make_shared<SAOPostProcess>();
};

// The normal and depth pass at the start of every Apply: the opaque list drawn again into the
// effect's own depth and normal-depth textures over a clear to the far plane.
const Log kNormalDepthPass = {"colour sao_normal_depth", "depth sao_depth_buffer", "bind", "depth write on",
	"depth test on", "clear 0,0,0,50 1 65535", "opaque Opaque-PP_NormalDepth", "depth test off", "depth write off"};

Log Concat(std::initializer_list<Log> parts) {
	Log all;
	for (const Log &part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

// The blurs and the combine, the same at every quality: obscurance 0 to 1 across, back to 0 down,
// then the source darkened by it into the destination.
Log BlurAndCombine(float width, float height) {
	return {"colour sao_obscurance_1", "depth -", "bind", "shader @core/shaders/sao_blur.isl",
		"u_ao_depth sao_obscurance_0", "u_sharpness 11", "u_direction " + number(1.f / width) + ",0", "quad",
		"colour sao_obscurance_0", "depth -", "bind", "shader @core/shaders/sao_blur.isl",
		"u_ao_depth sao_obscurance_1", "u_sharpness 11", "u_direction 0," + number(1.f / height), "quad",
		"colour compose_1", "depth -", "bind", "shader @core/shaders/sao_combine.isl", "u_strength 0.5",
		"u_ao_depth sao_obscurance_0", "u_source compose_0", "quad"};
}

TEST_F(SAOPostProcessTest, NeutralSettingsDrawNothing) {
	const struct {
		const char *name;
		int32_t quality;
		float radius;
	} cases[] = {{"Quality 0", 0, 6.f}, {"Radius 0", 2, 0.f}, {"Radius -1", 2, -1.f}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		effect = std::make_shared<SAOPostProcess>();
		effect->SetQuality(c.quality);
		effect->SetRadius(c.radius);
		EXPECT_FALSE(Apply());
		EXPECT_TRUE(renderer->passes.empty());
		EXPECT_TRUE(renderer->loaded_shaders.empty());
		EXPECT_TRUE(MadeTextures().empty());
	}
}

TEST_F(SAOPostProcessTest, FullSizeQualitiesEstimateAtTheDestinationsSize) {
	for (const int32_t quality : {2, 3}) {
		SCOPED_TRACE(quality);
		effect = std::make_shared<SAOPostProcess>();
		effect->SetQuality(quality);
		ASSERT_TRUE(Apply());
		EXPECT_EQ(renderer->loaded_shaders,
			(Log{"@core/shaders/sao.isl", "@core/shaders/sao_blur.isl", "@core/shaders/sao_combine.isl"}));
		EXPECT_EQ(MadeTextures(), (Log{"sao_depth_buffer 1920x1080 5 1", "sao_obscurance_0 1920x1080 3 3",
									  "sao_obscurance_1 1920x1080 3 3", "sao_normal_depth 1920x1080 3 3"}));
		// The viewport never changes, so it is never set.
		EXPECT_EQ(renderer->passes,
			Concat({kNormalDepthPass,
				{"colour sao_obscurance_0", "depth -", "bind", "shader @core/shaders/sao.isl",
					"u_normal_depth sao_normal_depth", "u_bias 0.012", "u_radius 6",
					"u_distance_scale " + number(DistanceScale(1080.f)), "u_sample_count 11",
					"u_scale " + number(1.f / 1920.f) + "," + number(1.f / 1080.f), "quad"},
				BlurAndCombine(1920.f, 1080.f)}));
		EXPECT_FALSE(effect->GetHalfObscuranceTexture());
	}
}

TEST_F(SAOPostProcessTest, QualityOneEstimatesAtHalfSizeAndUpsamples) {
	effect->SetQuality(1);
	ASSERT_TRUE(Apply());
	EXPECT_EQ(renderer->loaded_shaders,
		(Log{"@core/shaders/sao.isl", "@core/shaders/sao_blur.isl", "@core/shaders/sao_downsample.isl",
			"@core/shaders/sao_upsample.isl", "@core/shaders/sao_combine.isl"}));
	EXPECT_EQ(MadeTextures(),
		(Log{"sao_depth_buffer 1920x1080 5 1", "sao_obscurance_0 1920x1080 3 3", "sao_obscurance_1 1920x1080 3 3",
			"sao_normal_depth 1920x1080 3 3", "sao_obscurance_2 960x540 3 3", "sao_normal_depth_half 960x540 3 3"}));
	EXPECT_EQ(renderer->passes,
		Concat({kNormalDepthPass,
			{"colour sao_normal_depth_half", "depth -", "bind", "viewport 0 0 960 540",
				"shader @core/shaders/sao_downsample.isl", "u_normal_depth sao_normal_depth", "quad",
				// The estimate keeps the half viewport and reads the half-size normals.
				"colour sao_obscurance_2", "depth -", "bind", "shader @core/shaders/sao.isl",
				"u_normal_depth sao_normal_depth_half", "u_bias 0.012", "u_radius 6",
				"u_distance_scale " + number(DistanceScale(1080.f)), "u_sample_count 11",
				"u_scale " + number(1.f / 960.f) + "," + number(1.f / 540.f), "quad",
				"colour sao_obscurance_0", "depth -", "bind", "viewport 0 0 1920 1080",
				"shader @core/shaders/sao_upsample.isl", "u_normal_depth sao_normal_depth",
				"u_ao_depth sao_obscurance_2", "quad"},
			BlurAndCombine(1920.f, 1080.f)}));
}

// A new size is taken in the same Apply that sees it, and the frame is drawn; textures of the
// right size are kept.
TEST_F(SAOPostProcessTest, TexturesFollowTheDestinationsSize) {
	effect->SetQuality(1);
	ASSERT_TRUE(Apply());
	ASSERT_TRUE(Apply());
	EXPECT_TRUE(MadeTextures().empty());

	Resize(1366, 768);
	ASSERT_TRUE(Apply());
	EXPECT_EQ(MadeTextures(),
		(Log{"sao_depth_buffer 1366x768 5 1", "sao_obscurance_0 1366x768 3 3", "sao_obscurance_1 1366x768 3 3",
			"sao_normal_depth 1366x768 3 3", "sao_obscurance_2 683x384 3 3", "sao_normal_depth_half 683x384 3 3"}));
	EXPECT_EQ(renderer->passes.back(), "quad");
	for (const auto &texture : {effect->GetHalfObscuranceTexture(), effect->GetHalfNormalDepthTexture()}) {
		EXPECT_EQ(texture->GetWidth(), 683);
		EXPECT_EQ(texture->GetHeight(), 384);
	}

	// Back to full size: the half-size textures stay, unused and not remade.
	effect->SetQuality(2);
	ASSERT_TRUE(Apply());
	EXPECT_TRUE(MadeTextures().empty());
	EXPECT_TRUE(effect->GetHalfObscuranceTexture());
}

TEST_F(SAOPostProcessTest, ShadersStillBuildingOrMissingDrawNothing) {
	renderer->pending["@core/shaders/sao_blur.isl"] = nullptr;
	EXPECT_FALSE(Apply());
	EXPECT_EQ(renderer->loaded_shaders, (Log{"@core/shaders/sao.isl", "@core/shaders/sao_blur.isl"}));
	EXPECT_TRUE(renderer->passes.empty());
	EXPECT_TRUE(MadeTextures().empty());

	// The next frame asks for nothing it already holds, and stops at a missing file each time.
	renderer->missing = {"@core/shaders/sao_combine.isl"};
	EXPECT_FALSE(Apply());
	EXPECT_TRUE(renderer->loaded_shaders.empty()) << "the blur shader is still building";
	renderer->pending["@core/shaders/sao_blur.isl"]->SetReady();
	for (int frame = 0; frame < 2; ++frame) {
		EXPECT_FALSE(Apply());
		EXPECT_EQ(renderer->loaded_shaders, (Log{"@core/shaders/sao_combine.isl"}));
		EXPECT_TRUE(renderer->passes.empty());
	}

	renderer->missing.clear();
	EXPECT_TRUE(Apply());
	EXPECT_EQ(renderer->loaded_shaders, (Log{"@core/shaders/sao_combine.isl"}));
}

// Outside a scene a setter stores at once; inside one the value waits for the owner's commit.
TEST_F(SAOPostProcessTest, SettersWaitForTheCommitInsideAScene) {
	const auto set_all = [](SAOPostProcess &e) {
		e.SetBias(0.05f);
		e.SetRadius(2.f);
		e.SetQuality(1);
		e.SetSampleCount(7);
		e.SetSharpness(3.f);
		e.SetStrength(0.8f);
	};
	const auto values = [](const SAOPostProcess &e) {
		return std::vector<float>{e.GetBias(), e.GetRadius(), float(e.GetQuality()), float(e.GetSampleCount()),
			e.GetSharpness(), e.GetStrength()};
	};
	const std::vector<float> constructed = {0.012f, 6.f, 2.f, 11.f, 11.f, 0.5f};
	const std::vector<float> set = {0.05f, 2.f, 1.f, 7.f, 3.f, 0.8f};

	SAOPostProcess alone;
	EXPECT_EQ(values(alone), constructed);
	set_all(alone);
	EXPECT_EQ(values(alone), set);

	qn::call_queue_mt queue;
	effect->commit_queue = &queue;
	set_all(*effect);
	EXPECT_EQ(values(*effect), constructed);
	queue.execute();
	EXPECT_EQ(values(*effect), set);
}

// The declared fields through the generic writer and reader, in each document form.
class SAOPostProcessFieldsTest : public ::testing::TestWithParam<Form> {
protected:
	void SetUp() override {
		qn::RegisterMathTypes(env.types);
		qn::DeclareSAOPostProcessType(env.types);
		type = env.types.GetType<SAOPostProcess>();
	}
	RendererEnvironment env;
	qn::Type *type = nullptr;
};

// A new effect's strength (0.5) is not the declared default (11.0): it is the only value a new
// one writes, and a document that leaves it out reads 11.0, as it does the sharpness.
TEST_P(SAOPostProcessFieldsTest, StrengthDiffersBetweenANewEffectAndADocumentWithoutIt) {
	const qn::DocumentFormat format = GetParam().format;
	SAOPostProcess fresh;
	auto writer = make_writer(format);
	ASSERT_TRUE(qn::Serialize(*writer, &fresh, type));
	auto written = reopen(format, *writer);
	ASSERT_TRUE(written);
	float value = 0.f;
	EXPECT_TRUE(written->ReadFloat("Strength", value));
	EXPECT_EQ(value, 0.5f);
	for (const char *name : {"Bias", "Radius", "Sharpness"})
		EXPECT_FALSE(written->ReadFloat(name, value)) << name;
	int32_t count = 0;
	for (const char *name : {"Quality", "SampleCount"})
		EXPECT_FALSE(written->ReadInt(name, count)) << name;

	auto only_bias = make_writer(format);
	ASSERT_TRUE(only_bias->WriteFloat("Bias", 0.03f));
	auto reader = reopen(format, *only_bias);
	ASSERT_TRUE(reader);
	SAOPostProcess read;
	read.SetSharpness(2.f);
	EXPECT_TRUE(qn::Deserialize(*reader, &read, type));
	EXPECT_EQ(read.GetBias(), 0.03f);
	EXPECT_EQ(read.GetStrength(), 11.f);
	EXPECT_EQ(read.GetSharpness(), 11.f);
	EXPECT_EQ(read.GetRadius(), 6.f);
	EXPECT_EQ(read.GetQuality(), 2);
	EXPECT_EQ(read.GetSampleCount(), 11);
}

// Every property away from its default comes back as written.
TEST_P(SAOPostProcessFieldsTest, PropertiesRoundTrip) {
	const qn::DocumentFormat format = GetParam().format;
	SAOPostProcess original;
	original.SetBias(0.05f);
	original.SetRadius(2.5f);
	original.SetQuality(1);
	original.SetSampleCount(7);
	original.SetSharpness(3.f);
	original.SetStrength(0.75f);
	auto writer = make_writer(format);
	ASSERT_TRUE(qn::Serialize(*writer, &original, type));
	auto reader = reopen(format, *writer);
	ASSERT_TRUE(reader);
	SAOPostProcess back;
	EXPECT_TRUE(qn::Deserialize(*reader, &back, type));
	EXPECT_EQ(back.GetBias(), 0.05f);
	EXPECT_EQ(back.GetRadius(), 2.5f);
	EXPECT_EQ(back.GetQuality(), 1);
	EXPECT_EQ(back.GetSampleCount(), 7);
	EXPECT_EQ(back.GetSharpness(), 3.f);
	EXPECT_EQ(back.GetStrength(), 0.75f);
}

INSTANTIATE_TEST_SUITE_P(Forms, SAOPostProcessFieldsTest, ::testing::ValuesIn(kDocumentForms),
	[](const ::testing::TestParamInfo<Form> &info) { return std::string(info.param.name); });

} // namespace
