// Bloom against the recording back-end: the pyramid it sizes, the passes it issues and when it
// declines; and its reflected properties in the three document forms.

#include "scene/components/bloom_post_process.h"

#include "engine/render/render_system.h"
#include "foundation/call_queue.h"
#include "reflection/basic_types.h"
#include "reflection/serialization.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/post_process_fixture.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace qn_test;

namespace {

// A frame of the given size (full HD unless said) with a bloom to apply to it.
struct BloomEnvironment : PostProcessEnvironment {
	explicit BloomEnvironment(uint32_t width = 1920, uint32_t height = 1080) : PostProcessEnvironment(width, height) {}

	// Hides the base Apply and clears the recorded calls first, so each Count and Outputs below
	// covers the latest Apply alone.
	bool Apply() {
		renderer->ClearCalls();
		return PostProcessEnvironment::Apply(*bloom);
	}
	// The output texture of each pass, in order.
	std::vector<std::string> Outputs() {
		std::vector<std::string> outputs;
		for (const std::string &call : Calls({"ColorTexture "}))
			outputs.push_back(call.substr(13));
		return outputs;
	}
	size_t Count(const std::string &prefix) { return renderer->CountCalls(prefix); }

	// It has no commit queue unless a test sets one, so its setters store at once and Apply can
	// follow straight after them.
	std::shared_ptr<qn::BloomPostProcess> bloom = std::make_shared<qn::BloomPostProcess>();
};

// Name the recorder gives a level's texture: pyramid 0 goes down, pyramid 1 comes back up. Level 0
// has no such name, since the frame's own source and destination stand there.
std::string Level(int pyramid, int level) {
	return "pyramid " + std::to_string(pyramid) + " " + std::to_string(level);
}

// Threshold into down level 1, down to `used` - 1, back up to up level 1, then the destination.
std::vector<std::string> ExpectedOutputs(int used) {
	// For 10 levels this lists down 1 to 9, up 8 to 1 and the destination, 18 passes. For 1 or 2
	// the up loop is empty, and max keeps the threshold pass in both cases.
	std::vector<std::string> outputs;
	for (int i = 1; i < std::max(used, 2); ++i)
		outputs.push_back(Level(0, i));
	for (int i = used - 2; i >= 1; --i)
		outputs.push_back(Level(1, i));
	outputs.push_back("destination");
	return outputs;
}

TEST(BloomPostProcessTest, PyramidLevelsFollowTheLargerSide) {
	struct Case {
		uint32_t width, height;
		int32_t levels;
	};
	// The count is the floor of log2 of the larger side: 1366 lies between 1024 and 2048 and gives
	// 10, and 1024 x 1 gives 10 as well.
	const Case cases[] = {{1920, 1080, 10}, {1366, 768, 10}, {1080, 1920, 10}, {1024, 1, 10}, {640, 360, 9},
		{4, 4, 2}, {3, 3, 1}, {1, 1, 0}};
	for (const Case &c : cases)
		EXPECT_EQ(qn::BloomPostProcess::GetLevelCount(c.width, c.height), c.levels) << c.width << "x" << c.height;

	struct Used {
		float blur;
		int32_t used;
	};
	// Levels times blur, cut to a whole number and held within 1 to 10: 0.99 * 10 = 9.9 gives 9,
	// while 0.05 * 10 = 0.5 gives 0 and is raised to 1.
	const Used blurs[] = {{1.f, 10}, {0.5f, 5}, {0.f, 1}, {0.05f, 1}, {0.99f, 9}, {-1.f, 1}, {3.f, 10}, {1e30f, 10}};
	for (const Used &u : blurs)
		EXPECT_EQ(qn::BloomPostProcess::GetLevelsUsed(10, u.blur), u.used) << "Blur " << u.blur;
}

TEST(BloomPostProcessTest, FullHdFrameGoesDownTenLevelsAndBackUp) {
	BloomEnvironment e;
	ASSERT_TRUE(e.Apply());
	ASSERT_EQ(e.bloom->GetDownPyramid().size(), 10u);
	ASSERT_EQ(e.bloom->GetUpPyramid().size(), 10u);
	// Each side is shifted right by the level: at level 5, 1920 >> 5 = 60 and 1080 >> 5 = 33. The
	// ten entries count level 0, so nine textures are made per pyramid.
	const std::pair<int, std::string> sizes[] = {{1, "960x540"}, {2, "480x270"}, {5, "60x33"}, {9, "3x2"}};
	for (const auto &[level, size] : sizes)
		for (int p = 0; p < 2; ++p)
			EXPECT_EQ(e.Count("CreateTexture " + Level(p, level) + " " + size + " 3 3"), 1u) << Level(p, level);
	// Entry 0 is the frame itself rather than a made texture, which lets a level number index the
	// pyramid directly.
	EXPECT_EQ(e.bloom->GetDownPyramid()[0], e.source);
	EXPECT_EQ(e.bloom->GetUpPyramid()[0], e.destination);

	EXPECT_EQ(e.Outputs(), ExpectedOutputs(10));
	// Blending is switched off once for the whole chain, while each of the 9 down, 8 up and 1
	// combine passes draws a quad.
	EXPECT_EQ(e.Count("EnableBlending 0"), 1u);
	EXPECT_EQ(e.Count("Quad "), 18u);
}

TEST(BloomPostProcessTest, BlurChoosesHowManyLevelsThePassesUse) {
	struct Case {
		float blur;
		std::vector<std::string> outputs;
	};
	// Half of ten levels is five: four passes down, three up and the combine. Blur 0 is raised to
	// one level, and still needs the threshold pass.
	const Case cases[] = {
		{0.5f, {Level(0, 1), Level(0, 2), Level(0, 3), Level(0, 4), Level(1, 3), Level(1, 2), Level(1, 1),
				   "destination"}},
		{0.f, {Level(0, 1), "destination"}},
	};
	for (const Case &c : cases) {
		BloomEnvironment e;
		e.bloom->SetBlur(c.blur);
		ASSERT_TRUE(e.Apply());
		EXPECT_EQ(e.Outputs(), c.outputs) << "Blur " << c.blur;
	}

	// With one level the combine pass spreads the thresholded half-size frame itself.
	BloomEnvironment e;
	e.bloom->SetBlur(0.f);
	ASSERT_TRUE(e.Apply());
	const std::vector<std::string> passes = e.Calls();
	const auto combine = std::find(passes.begin(), passes.end(), "ColorTexture destination");
	ASSERT_NE(combine, passes.end());
	// Comparing the tail up to the last call also shows that nothing follows the combine quad.
	// u_previous is down level 1 because no up pass has written its own level 1.
	EXPECT_EQ(std::vector<std::string>(combine, passes.end()),
		(std::vector<std::string>{"ColorTexture destination", "SetRenderTarget", "SetViewport 0,0,1920,1080",
			"SetShader @core/shaders/bloom_combine_hi.isl", "Uniform u_intensity = 1", "Uniform u_radius = 1",
			"Uniform u_previous = " + Level(0, 1), "Uniform u_source = source", "Quad 1,1"}));
}

TEST(BloomPostProcessTest, EachPassFollowsTheProtocol) {
	BloomEnvironment e;
	e.bloom->SetBlur(0.3f); // 3 levels: threshold, one downsample, one upsample, combine
	e.bloom->SetThreshold(2.f);
	e.bloom->SetSmoothness(0.25f);
	e.bloom->SetRadius(1.5f);
	e.bloom->SetIntensity(0.75f);
	// The frame is drawn in the lower left 1440 x 810 of the compose textures.
	e.renderer->SetViewport(qn::Rect(0.f, 0.f, 1440.f, 810.f));
	ASSERT_TRUE(e.Apply());
	const auto pass = [](const std::string &output, const char *viewport, const char *shader) {
		return std::vector<std::string>{"ColorTexture " + output, "SetRenderTarget",
			std::string("SetViewport ") + viewport, std::string("SetShader @core/shaders/bloom_") + shader + "_hi.isl"};
	};
	std::vector<std::string> expected;
	const auto add = [&expected](std::vector<std::string> lines) {
		expected.insert(expected.end(), lines.begin(), lines.end());
	};
	add(pass(Level(0, 1), "0,0,720,405", "threshold"));
	add({"Uniform u_threshold = 2", "Uniform u_knee = 0.500001", "Uniform u_source = source", "Quad 0.75,0.75"});
	add(pass(Level(0, 2), "0,0,360,202.5", "downsample"));
	add({"Uniform u_source = " + Level(0, 1), "Quad 0.75,0.75"});
	// Level 1 again: the viewport is set anew since the pass before drew at level 2.
	add(pass(Level(1, 1), "0,0,720,405", "upsample"));
	// u_previous is the smaller level just finished, u_source the down level of the size being
	// drawn. Level 2 is the lowest in use, so it is read from the down pyramid.
	add({"Uniform u_radius = 1.5", "Uniform u_previous = " + Level(0, 2), "Uniform u_source = " + Level(0, 1),
		"Quad 0.75,0.75"});
	add(pass("destination", "0,0,1440,810", "combine"));
	add({"Uniform u_intensity = 0.75", "Uniform u_radius = 1.5", "Uniform u_previous = " + Level(1, 1),
		"Uniform u_source = source", "Quad 0.75,0.75"});
	EXPECT_EQ(e.Calls(), expected);
	EXPECT_EQ(e.Count("EnableBlending 0"), 1u);
}

TEST(BloomPostProcessTest, OddFramesHalveByTruncation) {
	BloomEnvironment e(1366, 768);
	ASSERT_TRUE(e.Apply());
	EXPECT_EQ(e.Count("CreateTexture " + Level(0, 1) + " 683x384 "), 1u);
	EXPECT_EQ(e.Count("CreateTexture " + Level(0, 2) + " 341x192 "), 1u);
	EXPECT_EQ(e.Count("SetViewport 0,0,683,384"), 2u); // threshold and the last upsample
}

TEST(BloomPostProcessTest, QualityPicksTheShadersOrTurnsTheEffectOff) {
	// Quality 0 and below switches the effect off before any shader is loaded, and the stored
	// number stays as it was given.
	for (int32_t quality : {0, -1}) {
		BloomEnvironment e;
		e.bloom->SetQuality(quality);
		EXPECT_FALSE(e.Apply()) << quality;
		EXPECT_EQ(e.Count("SetRenderTarget"), 0u);
		EXPECT_TRUE(e.renderer->loaded_shaders.empty()) << "nothing is loaded for an effect that is off";
		EXPECT_EQ(e.bloom->GetQuality(), quality);
	}

	BloomEnvironment e;
	e.bloom->SetQuality(1);
	ASSERT_TRUE(e.Apply());
	EXPECT_EQ(e.Count("SetShader @core/shaders/bloom_combine_lo.isl"), 1u);
	EXPECT_EQ(e.Count("SetShader @core/shaders/bloom_combine_hi.isl"), 0u);

	// Values above 2 are brought down to 2 by Apply itself, which also stores the result, so the
	// getter reads 2 afterwards.
	e.bloom->SetQuality(5);
	ASSERT_TRUE(e.Apply());
	EXPECT_EQ(e.bloom->GetQuality(), 2);
	EXPECT_EQ(e.Count("SetShader @core/shaders/bloom_combine_hi.isl"), 1u);
	EXPECT_EQ(e.Count("SetShader @core/shaders/bloom_threshold_lo.isl"), 0u);
}

TEST(BloomPostProcessTest, WaitsForAllEightShadersInOrder) {
	BloomEnvironment e;
	// This is the first shader in the load order. It holds back a bloom of the default quality 2,
	// whose passes use the hi set, so both sets have to be done before anything is drawn.
	e.renderer->pending = {"@core/shaders/bloom_threshold_lo.isl"};
	EXPECT_FALSE(e.Apply());
	EXPECT_FALSE(e.Apply());
	EXPECT_EQ(e.Count("SetRenderTarget"), 0u);
	EXPECT_EQ(e.Count("CreateTexture pyramid"), 0u) << "textures come after the shaders";
	// The first is asked for once and kept while it builds; nothing after it is asked for.
	EXPECT_EQ(e.renderer->loaded_shaders, std::vector<std::string>{"@core/shaders/bloom_threshold_lo.isl"});

	// The single Apply after this asks for the remaining seven, finds them ready and draws in the
	// same call.
	e.renderer->building.front()->SetReady();
	ASSERT_TRUE(e.Apply());
	EXPECT_EQ(e.renderer->loaded_shaders,
		(std::vector<std::string>{"@core/shaders/bloom_threshold_lo.isl", "@core/shaders/bloom_downsample_lo.isl",
			"@core/shaders/bloom_upsample_lo.isl", "@core/shaders/bloom_combine_lo.isl",
			"@core/shaders/bloom_threshold_hi.isl", "@core/shaders/bloom_downsample_hi.isl",
			"@core/shaders/bloom_upsample_hi.isl", "@core/shaders/bloom_combine_hi.isl"}));
	EXPECT_TRUE(e.Apply());
	EXPECT_EQ(e.renderer->loaded_shaders.size(), 8u) << "loaded once for the component's life";

	// A build that failed counts as done: its passes are issued with it.
	BloomEnvironment failed;
	failed.renderer->pending = {"@core/shaders/bloom_combine_hi.isl"};
	EXPECT_FALSE(failed.Apply());
	failed.renderer->building.front()->SetFailed();
	EXPECT_TRUE(failed.Apply());
}

TEST(BloomPostProcessTest, MissingShaderIsAskedForAgainEachFrame) {
	BloomEnvironment e;
	// A load that gives nothing leaves nothing to keep, so two Applies ask twice, where a pending
	// shader is asked for once.
	e.renderer->missing = {"@core/shaders/bloom_upsample_hi.isl"};
	EXPECT_FALSE(e.Apply());
	EXPECT_FALSE(e.Apply());
	EXPECT_EQ(std::count(e.renderer->loaded_shaders.begin(), e.renderer->loaded_shaders.end(),
				  "@core/shaders/bloom_upsample_hi.isl"),
		2);
	EXPECT_EQ(e.Count("SetRenderTarget"), 0u);
	e.renderer->missing.clear();
	EXPECT_TRUE(e.Apply());
}

TEST(BloomPostProcessTest, TinyFramesDeclineAndThinFramesKeepASideOfOne) {
	// Below 4 pixels on the larger side there is no level 1 to write.
	for (const auto &[w, h] : {std::pair{3u, 3u}, std::pair{3u, 1u}, std::pair{2u, 2u}, std::pair{1u, 1u}}) {
		BloomEnvironment e(w, h);
		EXPECT_FALSE(e.Apply()) << w << "x" << h;
		EXPECT_EQ(e.Count("SetRenderTarget"), 0u);
	}
	BloomEnvironment smallest(4, 1);
	EXPECT_TRUE(smallest.Apply());
	EXPECT_EQ(smallest.Outputs(), ExpectedOutputs(2));

	BloomEnvironment e(2048, 4);
	ASSERT_TRUE(e.Apply());
	ASSERT_EQ(e.bloom->GetDownPyramid().size(), 11u);
	// Heights run 2, 1, then 4 >> 3 = 0, raised to 1, since a texture needs at least one row.
	// Level 0 is skipped because it holds the frame.
	for (const auto &pyramid : {e.bloom->GetDownPyramid(), e.bloom->GetUpPyramid()})
		for (size_t j = 1; j < pyramid.size(); ++j) {
			ASSERT_TRUE(pyramid[j]);
			EXPECT_EQ(pyramid[j]->GetWidth(), 2048u >> j);
			EXPECT_EQ(pyramid[j]->GetHeight(), std::max(4u >> j, 1u)) << "level " << j;
		}
}

TEST(BloomPostProcessTest, SizeChangeRemakesLevelsInTheSameFrame) {
	BloomEnvironment e;
	ASSERT_TRUE(e.Apply());
	e.Resize(800, 600);
	ASSERT_TRUE(e.Apply());
	EXPECT_EQ(e.bloom->GetDownPyramid().size(), 9u);
	EXPECT_EQ(e.Count("CreateTexture " + Level(0, 1) + " 400x300 "), 1u);
	EXPECT_EQ(e.Count("CreateTexture " + Level(1, 8) + " 3x2 "), 1u);
	EXPECT_EQ(e.Outputs(), ExpectedOutputs(9));

	// The same size again makes nothing.
	ASSERT_TRUE(e.Apply());
	EXPECT_EQ(e.Count("CreateTexture"), 0u);
}

TEST(BloomPostProcessTest, LevelThatCannotBeMadeDeclinesBeforeAnyPass) {
	BloomEnvironment e;
	e.renderer->Fail("CreateTexture");
	EXPECT_FALSE(e.Apply());
	EXPECT_EQ(e.Count("SetRenderTarget"), 0u);
	EXPECT_EQ(e.Count("Quad "), 0u);
	// The record is cleared again here, so the count below can only come from this second attempt.
	EXPECT_FALSE(e.Apply());
	EXPECT_GT(e.Count("CreateTexture pyramid 0 1 "), 0u) << "asked for again at the next Apply";
}

TEST(BloomPostProcessTest, SettersActAtOnceOutsideAScene) {
	auto bloom = std::make_shared<qn::BloomPostProcess>();
	EXPECT_EQ(bloom->GetAspect(), "PostProcess");
	EXPECT_EQ(bloom->GetSharedPtr(), bloom);
	bloom->SetThreshold(2.f);
	bloom->SetSmoothness(0.25f);
	bloom->SetBlur(0.75f);
	bloom->SetRadius(1.5f);
	bloom->SetIntensity(3.f);
	bloom->SetQuality(7); // stored as given; Apply clamps
	EXPECT_EQ(bloom->GetThreshold(), 2.f);
	EXPECT_EQ(bloom->GetSmoothness(), 0.25f);
	EXPECT_EQ(bloom->GetBlur(), 0.75f);
	EXPECT_EQ(bloom->GetRadius(), 1.5f);
	EXPECT_EQ(bloom->GetIntensity(), 3.f);
	EXPECT_EQ(bloom->GetQuality(), 7);
}

TEST(BloomPostProcessTest, SettersInASceneWaitForTheCommit) {
	const auto queue = std::make_shared<qn::call_queue_mt>();
	auto bloom = std::make_shared<qn::BloomPostProcess>();
	bloom->commit_queue = queue;
	// With a queue attached the setters only enqueue; the getters keep the defaults 1 and 2 until
	// execute runs the calls.
	bloom->SetIntensity(4.f);
	bloom->SetQuality(1);
	EXPECT_EQ(bloom->GetIntensity(), 1.f);
	EXPECT_EQ(bloom->GetQuality(), 2);
	queue->execute();
	EXPECT_EQ(bloom->GetIntensity(), 4.f);
	EXPECT_EQ(bloom->GetQuality(), 1);

	// Destroyed with a call still queued: the commit skips it.
	bloom->SetThreshold(9.f);
	bloom.reset();
	queue->execute();
}

class BloomDeclarationTest : public ::testing::TestWithParam<Form> {
protected:
	void SetUp() override {
		// The class type goes in before the pointer type, which refers to it as its pointee, and
		// the basic types before both because the fields use them.
		qn::RegisterBasicTypes(&registry);
		qn::DeclareBloomPostProcessType(registry);
		qn::DeclareBloomPostProcessPointerType(registry);
		type = registry.GetType<qn::BloomPostProcess>();
	}
	std::string Write(const qn::BloomPostProcess &bloom) {
		auto writer = make_writer(GetParam().format);
		EXPECT_TRUE(qn::Serialize(*writer, &bloom, type));
		return to_bytes(*writer);
	}

	qn::TypeRegistry registry;
	// Declared after the registry, so it is destroyed first and the global stops pointing at the
	// registry while that still exists. A new bloom's type must come from this registry, hence the
	// swap before any test body runs.
	const ScopedGlobal<qn::TypeRegistry *> registry_swap{qn::g_type_registry, &registry};
	qn::Type *type = nullptr;
};

TEST_P(BloomDeclarationTest, NewBloomWritesNoneOfItsProperties) {
	auto bloom = std::make_shared<qn::BloomPostProcess>();
	EXPECT_EQ(bloom->type, type);
	const std::string bytes = Write(*bloom);
	// Property names stand in the bytes of each form, so a plain text search finds them; the
	// Radius check at the end proves the search can succeed. FindField catches a misspelt name,
	// which would otherwise pass as absent.
	for (const char *name : {"Threshold", "Smoothness", "Blur", "Radius", "Intensity", "Quality"}) {
		EXPECT_EQ(bytes.find(name), std::string::npos) << name;
		ASSERT_NE(type->FindField(name), nullptr) << name;
	}
	bloom->SetRadius(2.f);
	EXPECT_NE(Write(*bloom).find("Radius"), std::string::npos);
}

TEST_P(BloomDeclarationTest, NonDefaultValuesRoundTrip) {
	auto bloom = std::make_shared<qn::BloomPostProcess>();
	bloom->SetThreshold(0.8f);
	bloom->SetSmoothness(0.1f);
	bloom->SetBlur(0.6f);
	bloom->SetRadius(1.25f);
	bloom->SetIntensity(2.5f);
	bloom->SetQuality(1);
	bool ok = false;
	auto reader = load(GetParam().format, Write(*bloom), ok);
	ASSERT_TRUE(ok);
	// The target starts from the defaults, so a value lost on the way would show as a default
	// here. The floats must survive each form unchanged, hence the exact comparison.
	auto back = std::make_shared<qn::BloomPostProcess>();
	ASSERT_TRUE(qn::Deserialize(*reader, back.get(), type));
	EXPECT_EQ(back->GetThreshold(), 0.8f);
	EXPECT_EQ(back->GetSmoothness(), 0.1f);
	EXPECT_EQ(back->GetBlur(), 0.6f);
	EXPECT_EQ(back->GetRadius(), 1.25f);
	EXPECT_EQ(back->GetIntensity(), 2.5f);
	EXPECT_EQ(back->GetQuality(), 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, BloomDeclarationTest, ::testing::ValuesIn(kDocumentForms),
	[](const ::testing::TestParamInfo<Form> &info) { return std::string(info.param.name); });

TEST(BloomDeclarationTypes, ClassAndPointerTypes) {
	qn::TypeRegistry registry;
	qn::RegisterBasicTypes(&registry);
	qn::DeclareBloomPostProcessType(registry);
	qn::DeclareBloomPostProcessPointerType(registry);
	qn::Type *type = registry.GetType("BloomPostProcess");
	EXPECT_EQ(type->factory, nullptr) << "scene classes are never made through the registry";
	EXPECT_EQ(type->native_name, "BloomPostProcess");
	ASSERT_EQ(type->bases.size(), 1u);
	EXPECT_EQ(type->bases[0].type->name, "PostProcessComponent");
	EXPECT_EQ(type->fields.size(), 6u);

	qn::Type *pointer = registry.GetType("sBloomPostProcess");
	// The pointer type is found under its short name and its C++ name, and both must give the same
	// object.
	EXPECT_EQ(registry.FindType("std::shared_ptr<qn::BloomPostProcess>"), pointer);
	EXPECT_EQ(pointer->native_name, "std::shared_ptr<qn::BloomPostProcess>");
	ASSERT_NE(pointer->shared_ptr_accessor, nullptr);
	EXPECT_EQ(pointer->shared_ptr_accessor->GetPointeeType(), type);
}

} // namespace
