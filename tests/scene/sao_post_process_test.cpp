// Ambient obscurance against the recording back-end: when it declines, which shaders and
// textures it asks for at which size, and the passes it issues in the order every effect shares.
// Its declared fields are read and written through the three document forms.

#include "foundation/call_queue.h"
#include "foundation/frustum.h"
#include "reflection/math_types.h"
#include "reflection/serialization.h"
#include "scene/components/sao_post_process.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/post_process_fixture.h"

#include <gtest/gtest.h>

using namespace qn_test;
using qn::RenderPass;
using qn::SAOPostProcess;
using Log = std::vector<std::string>;

namespace {

// Writes down each pass the list it sits in is drawn with.
class NotingPrimitive : public qn::CustomRenderPrimitive {
public:
	NotingPrimitive(Log &log, std::string name) : log(log), name(std::move(name)) {}
	void Draw(qn::RenderSystem &, qn::RenderStateCache &, RenderPass pass) override {
		log.push_back(name + " " + qn::GetRenderPassDisplayName(pass));
	}
	qn::MinMax GetWorldMinMax() override { return {}; }

	Log &log;
	std::string name;
};

Log Concat(std::initializer_list<Log> parts) {
	Log all;
	for (const Log &part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

class SAOPostProcessTest : public ::testing::Test {
protected:
	SAOPostProcessTest() : pp(1920, 1080) {
		// Depth 0.1 to 50 seen through P[1][1] = 2.
		pp.render_system.SetView(qn::Matrix4(),
			qn::ComputePerspectiveProjectionMatrix(0.1f, 50.f, 2.f, qn::Vector2(1.f, 1.f)), 0);
		qn::RenderPrimitiveLists &lists = pp.render_system.primitive_lists;
		lists.custom[RenderPass::Opaque].push_back(std::make_shared<NotingPrimitive>(drawn, "opaque"));
		lists.custom[RenderPass::Transparent].push_back(std::make_shared<NotingPrimitive>(drawn, "transparent"));
	}

	bool Apply() {
		pp.renderer->ClearCalls();
		pp.renderer->loaded_shaders.clear();
		drawn.clear();
		return pp.Apply(*effect);
	}
	// The pass protocol with the depth states and the clear of the normal and depth pass.
	Log Passes() {
		return pp.Calls({"ColorTexture", "DepthTexture", "SetRenderTarget", "SetViewport", "SetShader ", "Uniform",
			"Quad", "EnableDepth", "Clear"});
	}
	// "name WxH format usage" of each texture made, in order.
	Log MadeTextures() {
		Log made;
		for (const std::string &call : pp.renderer->GetCallNames())
			if (call.rfind("CreateTexture ", 0) == 0)
				made.push_back(call.substr(14));
		return made;
	}
	std::string DistanceScale(float height) const {
		return protocol_number(height / (2.f * pp.renderer->projection_matrix.m[1][1]));
	}
	static std::string Texel(float width, float height) {
		return protocol_number(1.f / width) + " " + protocol_number(1.f / height);
	}

	PostProcessEnvironment pp;
	Log drawn; // the passes the frame's lists were drawn with
	std::shared_ptr<SAOPostProcess> effect = std::make_shared<SAOPostProcess>();
};

// The normal and depth pass at the start of every Apply: the opaque list is drawn again into the
// effect's own depth and normal-depth textures, over a clear of colour and depth.
const Log kNormalDepthPass = {"ColorTexture sao_normal_depth", "DepthTexture sao_depth_buffer", "SetRenderTarget",
	"EnableDepthWrite 1", "EnableDepthTest 1", "Clear 65535", "EnableDepthTest 0", "EnableDepthWrite 0"};

// The blurs and the combine, the same at every quality: obscurance 0 to 1 across, back to 0 down,
// then the source darkened by it into the destination.
Log BlurAndCombine(float width, float height) {
	return {"ColorTexture sao_obscurance_1", "DepthTexture none", "SetRenderTarget",
		"SetShader @core/shaders/sao_blur.isl", "Uniform u_ao_depth = sao_obscurance_0", "Uniform u_sharpness = 11",
		"Uniform u_direction = " + protocol_number(1.f / width) + " 0", "Quad 1,1", "ColorTexture sao_obscurance_0",
		"DepthTexture none", "SetRenderTarget", "SetShader @core/shaders/sao_blur.isl",
		"Uniform u_ao_depth = sao_obscurance_1", "Uniform u_sharpness = 11",
		"Uniform u_direction = 0 " + protocol_number(1.f / height), "Quad 1,1", "ColorTexture destination",
		"DepthTexture none", "SetRenderTarget", "SetShader @core/shaders/sao_combine.isl",
		"Uniform u_strength = 0.5", "Uniform u_ao_depth = sao_obscurance_0", "Uniform u_source = source",
		"Quad 1,1"};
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
		EXPECT_TRUE(pp.renderer->GetCallNames().empty());
		EXPECT_TRUE(pp.renderer->loaded_shaders.empty());
		EXPECT_TRUE(drawn.empty());
	}
}

TEST_F(SAOPostProcessTest, FullSizeQualitiesEstimateAtTheDestinationsSize) {
	for (const int32_t quality : {2, 3}) {
		SCOPED_TRACE(quality);
		effect = std::make_shared<SAOPostProcess>();
		effect->SetQuality(quality);
		ASSERT_TRUE(Apply());
		EXPECT_EQ(pp.renderer->loaded_shaders,
			(Log{"@core/shaders/sao.isl", "@core/shaders/sao_blur.isl", "@core/shaders/sao_combine.isl"}));
		EXPECT_EQ(MadeTextures(), (Log{"sao_depth_buffer 1920x1080 5 1", "sao_obscurance_0 1920x1080 3 3",
									  "sao_obscurance_1 1920x1080 3 3", "sao_normal_depth 1920x1080 3 3"}));
		EXPECT_EQ(drawn, Log{"opaque Opaque-PP_NormalDepth"});
		// The viewport never changes, so it is never set.
		EXPECT_EQ(Passes(),
			Concat({kNormalDepthPass,
				{"ColorTexture sao_obscurance_0", "DepthTexture none", "SetRenderTarget",
					"SetShader @core/shaders/sao.isl", "Uniform u_normal_depth = sao_normal_depth",
					"Uniform u_bias = 0.012", "Uniform u_radius = 6",
					"Uniform u_distance_scale = " + DistanceScale(1080.f), "Uniform u_sample_count = 11",
					"Uniform u_scale = " + Texel(1920.f, 1080.f), "Quad 1,1"},
				BlurAndCombine(1920.f, 1080.f)}));
		EXPECT_FALSE(effect->GetHalfObscuranceTexture());
	}
}

TEST_F(SAOPostProcessTest, QualityOneEstimatesAtHalfSizeAndUpsamples) {
	effect->SetQuality(1);
	ASSERT_TRUE(Apply());
	EXPECT_EQ(pp.renderer->loaded_shaders,
		(Log{"@core/shaders/sao.isl", "@core/shaders/sao_blur.isl", "@core/shaders/sao_downsample.isl",
			"@core/shaders/sao_upsample.isl", "@core/shaders/sao_combine.isl"}));
	EXPECT_EQ(MadeTextures(),
		(Log{"sao_depth_buffer 1920x1080 5 1", "sao_obscurance_0 1920x1080 3 3", "sao_obscurance_1 1920x1080 3 3",
			"sao_normal_depth 1920x1080 3 3", "sao_obscurance_2 960x540 3 3", "sao_normal_depth_half 960x540 3 3"}));
	EXPECT_EQ(Passes(),
		Concat({kNormalDepthPass,
			{"ColorTexture sao_normal_depth_half", "DepthTexture none", "SetRenderTarget", "SetViewport 0,0,960,540",
				"SetShader @core/shaders/sao_downsample.isl", "Uniform u_normal_depth = sao_normal_depth", "Quad 1,1",
				// The estimate keeps the half viewport and reads the half-size normals.
				"ColorTexture sao_obscurance_2", "DepthTexture none", "SetRenderTarget",
				"SetShader @core/shaders/sao.isl", "Uniform u_normal_depth = sao_normal_depth_half",
				"Uniform u_bias = 0.012", "Uniform u_radius = 6",
				"Uniform u_distance_scale = " + DistanceScale(1080.f), "Uniform u_sample_count = 11",
				"Uniform u_scale = " + Texel(960.f, 540.f), "Quad 1,1", "ColorTexture sao_obscurance_0",
				"DepthTexture none", "SetRenderTarget", "SetViewport 0,0,1920,1080",
				"SetShader @core/shaders/sao_upsample.isl", "Uniform u_normal_depth = sao_normal_depth",
				"Uniform u_ao_depth = sao_obscurance_2", "Quad 1,1"},
			BlurAndCombine(1920.f, 1080.f)}));
}

// A new size is taken in the same Apply that sees it, and the frame is drawn; textures of the
// right size are kept.
TEST_F(SAOPostProcessTest, TexturesFollowTheDestinationsSize) {
	effect->SetQuality(1);
	ASSERT_TRUE(Apply());
	ASSERT_TRUE(Apply());
	EXPECT_TRUE(MadeTextures().empty());

	pp.Resize(1366, 768);
	ASSERT_TRUE(Apply());
	EXPECT_EQ(MadeTextures(),
		(Log{"sao_depth_buffer 1366x768 5 1", "sao_obscurance_0 1366x768 3 3", "sao_obscurance_1 1366x768 3 3",
			"sao_normal_depth 1366x768 3 3", "sao_obscurance_2 683x384 3 3", "sao_normal_depth_half 683x384 3 3"}));
	EXPECT_EQ(Passes().back(), "Quad " + protocol_number(1366.f / 1920.f) + "," + protocol_number(768.f / 1080.f));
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
	pp.renderer->pending = {"@core/shaders/sao_blur.isl"};
	EXPECT_FALSE(Apply());
	EXPECT_EQ(pp.renderer->loaded_shaders, (Log{"@core/shaders/sao.isl", "@core/shaders/sao_blur.isl"}));
	EXPECT_TRUE(Passes().empty());
	EXPECT_TRUE(MadeTextures().empty());

	// The next frame asks for nothing it already holds, and stops at a missing file each time.
	pp.renderer->missing = {"@core/shaders/sao_combine.isl"};
	EXPECT_FALSE(Apply());
	EXPECT_TRUE(pp.renderer->loaded_shaders.empty()) << "the blur shader is still building";
	ASSERT_EQ(pp.renderer->building.size(), 1u);
	pp.renderer->building[0]->SetReady();
	for (int frame = 0; frame < 2; ++frame) {
		EXPECT_FALSE(Apply());
		EXPECT_EQ(pp.renderer->loaded_shaders, (Log{"@core/shaders/sao_combine.isl"}));
		EXPECT_TRUE(Passes().empty());
	}

	pp.renderer->missing.clear();
	EXPECT_TRUE(Apply());
	EXPECT_EQ(pp.renderer->loaded_shaders, (Log{"@core/shaders/sao_combine.isl"}));
}

// Every property away from both its constructor value and its declared default.
void SetAwayFromDefaults(SAOPostProcess &e) {
	e.SetBias(0.05f);
	e.SetRadius(2.5f);
	e.SetQuality(1);
	e.SetSampleCount(7);
	e.SetSharpness(3.f);
	e.SetStrength(0.75f);
}
const std::vector<float> kAwayValues = {0.05f, 2.5f, 1.f, 7.f, 3.f, 0.75f};
const std::vector<float> kConstructedValues = {0.012f, 6.f, 2.f, 11.f, 11.f, 0.5f};

// Bias, Radius, Quality, SampleCount, Sharpness, Strength.
std::vector<float> Values(const SAOPostProcess &e) {
	return {e.GetBias(), e.GetRadius(), float(e.GetQuality()), float(e.GetSampleCount()), e.GetSharpness(),
		e.GetStrength()};
}

// Outside a scene a setter stores at once; inside one the value waits for the owner's commit.
TEST_F(SAOPostProcessTest, SettersWaitForTheCommitInsideAScene) {
	SAOPostProcess alone;
	EXPECT_EQ(Values(alone), kConstructedValues);
	SetAwayFromDefaults(alone);
	EXPECT_EQ(Values(alone), kAwayValues);

	const auto queue = std::make_shared<qn::call_queue_mt>();
	effect->commit_queue = queue;
	SetAwayFromDefaults(*effect);
	EXPECT_EQ(Values(*effect), kConstructedValues);
	queue->execute();
	EXPECT_EQ(Values(*effect), kAwayValues);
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
	EXPECT_EQ(Values(read), (std::vector<float>{0.03f, 6.f, 2.f, 11.f, 11.f, 11.f}));
}

// Every property away from its default comes back as written.
TEST_P(SAOPostProcessFieldsTest, PropertiesRoundTrip) {
	const qn::DocumentFormat format = GetParam().format;
	SAOPostProcess original;
	SetAwayFromDefaults(original);
	auto writer = make_writer(format);
	ASSERT_TRUE(qn::Serialize(*writer, &original, type));
	auto reader = reopen(format, *writer);
	ASSERT_TRUE(reader);
	SAOPostProcess back;
	EXPECT_TRUE(qn::Deserialize(*reader, &back, type));
	EXPECT_EQ(Values(back), kAwayValues);
}

INSTANTIATE_TEST_SUITE_P(Forms, SAOPostProcessFieldsTest, ::testing::ValuesIn(kDocumentForms),
	[](const ::testing::TestParamInfo<Form> &info) { return std::string(info.param.name); });

} // namespace
