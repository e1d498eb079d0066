// The environment component: its clamps, its deferred setters, its documents, and the values a
// frame of the renderable system copies from it into the render system, down to the clear of
// the frame target.

#include "reflection/serialization.h"
#include "scene/components/environment.h"
#include "scene/components/renderable_system.h"
#include "scene/graph/scene.h"
#include "tests/scene/renderable_system_fixture.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/scene_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace qn_test;

namespace {

// NaN makes every ordered comparison false, so what a clamp stores for it depends on how its
// comparison is written. The cases below fix that result for each setter.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Opaque black is the initial background, ambient and fog colour, and also what the render system
// gets when no environment applies.
const qn::Color kBlack(0.f, 0.f, 0.f, 1.f);

TEST(Environment, NewEnvironmentHoldsItsInitialValues) {
	const qn::Environment e;
	EXPECT_EQ(e.GetTypeName(), "Environment");
	EXPECT_EQ(e.GetAspect(), "Environment");
	EXPECT_EQ(e.GetTimeOfDay(), 0.5f);
	EXPECT_TRUE(e.GetClearColorBuffer());
	EXPECT_TRUE(e.GetClearDepthBuffer());
	EXPECT_EQ(e.GetBackgroundColor(), kBlack);
	EXPECT_EQ(e.GetAmbientIntensity(), 1.f);
	EXPECT_EQ(e.GetAmbientColor(), kBlack);
	EXPECT_EQ(e.GetFogColor(), kBlack);
	EXPECT_EQ(e.GetFogNear(), 0.f);
	EXPECT_EQ(e.GetFogFar(), 0.f);
	EXPECT_TRUE(e.IsEnabled());
}

// These environments belong to no scene, so a setter takes effect at once and its getter can be
// read straight after it.
TEST(Environment, SettersClampAsTheirRulesSay) {
	using Setter = void (qn::Environment::*)(float);
	using Getter = float (qn::Environment::*)() const;
	// Pointers to member functions let one loop run every setter. `value` goes in and `stored` is
	// what the getter must then answer.
	const struct Case {
		const char *name;
		Setter set;
		Getter get;
		float value, stored;
	} cases[] = {
		{"time of day below 0", &qn::Environment::SetTimeOfDay, &qn::Environment::GetTimeOfDay, -0.5f, 0.f},
		{"time of day above 1", &qn::Environment::SetTimeOfDay, &qn::Environment::GetTimeOfDay, 1.5f, 1.f},
		{"time of day inside", &qn::Environment::SetTimeOfDay, &qn::Environment::GetTimeOfDay, 0.25f, 0.25f},
		{"negative intensity", &qn::Environment::SetAmbientIntensity, &qn::Environment::GetAmbientIntensity, -2.f, 0.f},
		{"NaN intensity", &qn::Environment::SetAmbientIntensity, &qn::Environment::GetAmbientIntensity, kNaN, 0.f},
		{"intensity above 1", &qn::Environment::SetAmbientIntensity, &qn::Environment::GetAmbientIntensity, 2.f, 2.f},
		{"negative fog near", &qn::Environment::SetFogNear, &qn::Environment::GetFogNear, -1.f, 0.f},
		{"NaN fog near", &qn::Environment::SetFogNear, &qn::Environment::GetFogNear, kNaN, 0.f},
		{"negative fog far", &qn::Environment::SetFogFar, &qn::Environment::GetFogFar, -10.f, 0.f},
		{"NaN fog far", &qn::Environment::SetFogFar, &qn::Environment::GetFogFar, kNaN, 0.f},
		{"fog far", &qn::Environment::SetFogFar, &qn::Environment::GetFogFar, 80.f, 80.f},
	};
	for (const Case &c : cases) {
		// A fresh environment for each case, so no result is left over from the case before.
		// Intensity starts at 1, for example, so reading 0 shows that the setter wrote it.
		qn::Environment e;
		(e.*c.set)(c.value);
		EXPECT_EQ((e.*c.get)(), c.stored) << c.name;
	}
	// A NaN time of day is kept as it is.
	qn::Environment e;
	e.SetTimeOfDay(kNaN);
	// NaN is not equal to itself, so an equality check would fail even when the value was kept.
	EXPECT_TRUE(std::isnan(e.GetTimeOfDay()));
	// Fog near may lie beyond fog far: no ordering between them.
	e.SetFogNear(50.f);
	e.SetFogFar(10.f);
	EXPECT_EQ(e.GetFogNear(), 50.f);
	EXPECT_EQ(e.GetFogFar(), 10.f);
	// Colours and flags are stored unchanged, out-of-range channels included.
	e.SetBackgroundColor(qn::Color(2.f, -1.f, 0.5f, 0.f));
	EXPECT_EQ(e.GetBackgroundColor(), qn::Color(2.f, -1.f, 0.5f, 0.f));
	e.SetClearColorBuffer(false);
	e.SetClearDepthBuffer(false);
	EXPECT_FALSE(e.GetClearColorBuffer());
	EXPECT_FALSE(e.GetClearDepthBuffer());
}

// Once an environment is in a scene its setters only queue their values, and the getters keep
// answering the old ones until the scene commits.
TEST(Environment, SettersOfAnEnvironmentInASceneLandAtItsCommitClamped) {
	ScopedSceneTypes types;
	ScopedTasks tasks;
	const auto scene = std::make_shared<qn::Scene>();
	const auto e = std::make_shared<qn::Environment>();
	scene->AddSceneComponent(e);
	// Settles the addition first, so that the setters below act on an environment the scene
	// already holds.
	CommitScene(*scene);
	e->SetAmbientIntensity(-3.f);
	e->SetTimeOfDay(2.f);
	e->SetClearDepthBuffer(false);
	// Nothing has been committed since the setters ran, so the initial 1, 0.5 and true are still
	// there.
	EXPECT_EQ(e->GetAmbientIntensity(), 1.f);
	EXPECT_EQ(e->GetTimeOfDay(), 0.5f);
	EXPECT_TRUE(e->GetClearDepthBuffer());
	CommitScene(*scene);
	// Queued values go through the same clamps as direct ones: -3 lands as 0 and 2 lands as 1.
	EXPECT_EQ(e->GetAmbientIntensity(), 0.f);
	EXPECT_EQ(e->GetTimeOfDay(), 1.f);
	EXPECT_FALSE(e->GetClearDepthBuffer());
}

// The clear flags are not part of the document, so reading one neither restores nor resets them.
// An environment keeps the flags it held, and a new one keeps its initial true.
TEST(Environment, DocumentsCarryNoClearFlagsAndReadBackBothSet) {
	ScopedSceneTypes types;
	qn::Type *type = types.registry.FindType("Environment");
	ASSERT_TRUE(type);
	qn::Environment written;
	// Both flags are moved off their initial true, so a flag that did get into the document would
	// show up below as false in a new environment.
	written.SetClearColorBuffer(false);
	written.SetClearDepthBuffer(false);
	written.SetFogFar(40.f);
	written.SetAmbientColor(qn::Color(1.f, 0.5f, 0.f, 1.f));
	for (const Form &form : kDocumentForms) {
		SCOPED_TRACE(form.name);
		auto writer = make_writer(form.format);
		ASSERT_TRUE(qn::Serialize(*writer, &written, type));
		const std::string bytes = to_bytes(*writer);
		// The raw bytes are searched without parsing, so one loop serves every document form. The
		// two short spellings are prefixes of the long ones and also catch other keys that begin
		// with them.
		for (const char *flag : {"ClearColorBuffer", "ClearDepthBuffer", "ClearColor", "ClearDepth"})
			EXPECT_EQ(bytes.find(flag), std::string::npos) << flag;
		auto reader = reopen(form.format, *writer);
		ASSERT_TRUE(reader);
		qn::Environment read;
		read.SetClearColorBuffer(false); // whatever it held, the document does not touch the flags
		ASSERT_TRUE(qn::Deserialize(*reader, &read, type));
		EXPECT_FALSE(read.GetClearColorBuffer());
		EXPECT_EQ(read.GetFogFar(), 40.f);
		EXPECT_EQ(read.GetAmbientColor(), qn::Color(1.f, 0.5f, 0.f, 1.f));

		// The written environment had its flags at false too, so the check above cannot tell a
		// kept flag from a restored one. A new environment that ends with both flags true can.
		auto fresh = std::make_shared<qn::Environment>();
		// The first reader has already been read through, so the second read needs its own.
		auto again = reopen(form.format, *writer);
		ASSERT_TRUE(qn::Deserialize(*again, fresh.get(), type));
		EXPECT_TRUE(fresh->GetClearColorBuffer());
		EXPECT_TRUE(fresh->GetClearDepthBuffer());
	}
}

// --- values reaching the render system ---

// What ApplyEnvironmentValues wrote, side by side with what it should have.
struct Written {
	bool clear_colour, clear_depth;
	// `ambient` is the environment's ambient colour already multiplied by its intensity, which is
	// why there is no field for the intensity.
	qn::Color background, ambient, fog;
	float fog_near, fog_far;
};

// The values are matched to the fields of Written by position. Two colours in the wrong order
// would still compile, so keep both lists in step.
Written Read(const qn::RenderSystem &rs) {
	return {rs.clear_color_flag, rs.clear_depth_flag, rs.clear_color, rs.ambient_color, rs.fog_color, rs.fog_near,
		rs.fog_far};
}

// Each field has its own non-fatal check, so a failure names the field and the remaining ones are
// still compared.
void ExpectWritten(const Written &got, const Written &want, const std::string &name) {
	EXPECT_EQ(got.clear_colour, want.clear_colour) << name;
	EXPECT_EQ(got.clear_depth, want.clear_depth) << name;
	EXPECT_EQ(got.background, want.background) << name;
	EXPECT_EQ(got.ambient, want.ambient) << name;
	EXPECT_EQ(got.fog, want.fog) << name;
	EXPECT_EQ(got.fog_near, want.fog_near) << name;
	EXPECT_EQ(got.fog_far, want.fog_far) << name;
}

// A frame of a scene drawn by its renderable system over the recording back-end.
class EnvironmentFrames : public testing::Test {
protected:
	void SetUp() override {
		// The scene draws through this render system, so a test can read its fields after a frame
		// to see what was copied.
		scene = qn::NewScene(draw.render_system);
		// Something else left in the render system: every frame overwrites all of it.
		draw.render_system->clear_color_flag = false;
		draw.render_system->clear_color = qn::Color(0.3f, 0.3f, 0.3f, 0.3f);
		draw.render_system->ambient_color = qn::Color(0.7f, 0.7f, 0.7f, 0.7f);
		draw.render_system->fog_near = 3.f;
	}
	// The frame's clears of the frame target.
	std::vector<std::string> Frame() {
		// Emptying the record first limits the answer to the clears of this one frame.
		draw.renderer->ClearCalls();
		scene->UpdateAndCommitWaitAll(0);
		return draw.renderer->GetCallNames({"Clear "});
	}

	// Members are destroyed in reverse order: the scene goes first, then the types, and last the
	// render system and renderer the scene draws with.
	DrawingEnvironment draw;
	ScopedSceneTypes types;
	std::shared_ptr<qn::Scene> scene;
};

TEST_F(EnvironmentFrames, EnvironmentValuesReachTheRenderSystemWithTheAmbientScaled) {
	auto e = std::make_shared<qn::Environment>();
	e->SetBackgroundColor(qn::Color(0.1f, 0.2f, 0.3f, 1.f));
	e->SetAmbientColor(qn::Color(1.f, 0.5f, 0.f, 1.f));
	e->SetAmbientIntensity(2.f);
	e->SetFogColor(qn::Color(0.5f, 0.5f, 1.f, 1.f));
	e->SetFogNear(20.f);
	e->SetFogFar(10.f);
	e->SetTimeOfDay(0.75f);
	scene->AddSceneComponent(e);
	CommitScene(*scene);
	EXPECT_EQ(Frame(), std::vector<std::string>{"Clear 3 (0.1,0.2,0.3,1) 1"});
	// The intensity multiplies all four channels without an upper clamp: (1, 0.5, 0, 1) times 2
	// gives (2, 1, 0, 2), alpha included. Fog near 20 and far 10 arrive in that order, unsorted.
	ExpectWritten(Read(*draw.render_system),
		{true, true, qn::Color(0.1f, 0.2f, 0.3f, 1.f), qn::Color(2.f, 1.f, 0.f, 2.f), qn::Color(0.5f, 0.5f, 1.f, 1.f),
			20.f, 10.f},
		"scaled ambient");
}

// Colour adds 1 to the mask and depth adds 2, so both give 3. With neither flag set no clear is
// issued at all, rather than one with mask 0.
TEST_F(EnvironmentFrames, ClearFlagsFormTheClearMask) {
	auto e = std::make_shared<qn::Environment>();
	e->SetBackgroundColor(qn::Color(0.f, 0.f, 1.f, 1.f));
	scene->AddSceneComponent(e);
	const struct Case {
		bool colour, depth;
		std::vector<std::string> clears;
	} cases[] = {
		{true, true, {"Clear 3 (0,0,1,1) 1"}},
		{true, false, {"Clear 1 (0,0,1,1) 1"}},
		{false, true, {"Clear 2 (0,0,1,1) 1"}},
		{false, false, {}},
	};
	for (const Case &c : cases) {
		e->SetClearColorBuffer(c.colour);
		e->SetClearDepthBuffer(c.depth);
		// The environment is in the scene, so its new flags have to be committed before the frame
		// that should use them.
		CommitScene(*scene);
		EXPECT_EQ(Frame(), c.clears) << c.colour << c.depth;
		EXPECT_EQ(draw.render_system->clear_color_flag, c.colour);
		EXPECT_EQ(draw.render_system->clear_depth_flag, c.depth);
	}
}

// Only the first environment counts. When it is disabled the defaults apply, and an enabled second
// one does not step in for it.
TEST_F(EnvironmentFrames, NoEnvironmentOrADisabledFirstOneDrawsOnBlackWithDepthOne) {
	const Written defaults{true, true, kBlack, kBlack, kBlack, 0.f, 0.f};
	EXPECT_EQ(Frame(), std::vector<std::string>{"Clear 3 (0,0,0,1) 1"});
	ExpectWritten(Read(*draw.render_system), defaults, "no environment");

	auto first = std::make_shared<qn::Environment>();
	first->SetBackgroundColor(qn::Color(1.f, 0.f, 0.f, 1.f));
	first->SetEnabled(false);
	auto second = std::make_shared<qn::Environment>();
	// The second environment's colours differ from the defaults, so any use of it would show in
	// the clear or in the ambient.
	second->SetBackgroundColor(qn::Color(0.f, 1.f, 0.f, 1.f));
	second->SetAmbientColor(qn::Color(1.f, 1.f, 1.f, 1.f));
	scene->AddSceneComponent(first);
	scene->AddSceneComponent(second);
	CommitScene(*scene);
	// The frame before left the defaults here. Without this stale value the check below would pass
	// even if the frame wrote no ambient.
	draw.render_system->ambient_color = qn::Color(0.7f, 0.7f, 0.7f, 0.7f);
	EXPECT_EQ(Frame(), std::vector<std::string>{"Clear 3 (0,0,0,1) 1"});
	ExpectWritten(Read(*draw.render_system), defaults, "disabled first environment");
}

TEST(EnvironmentValues, ApplyWritesEveryFieldWithOrWithoutAnEnvironment) {
	DrawingEnvironment draw;
	qn::RenderSystem &rs = *draw.render_system;
	qn::Environment e;
	e.SetClearColorBuffer(false);
	e.SetAmbientColor(qn::Color(0.5f, 0.25f, 1.f, 0.5f));
	e.SetAmbientIntensity(0.f);
	e.SetFogNear(1.f);
	qn::ApplyEnvironmentValues(rs, &e);
	// Intensity 0 also scales alpha to 0, so the ambient becomes transparent black and not kBlack,
	// whose alpha is 1.
	ExpectWritten(Read(rs), {false, true, kBlack, qn::Color(0.f, 0.f, 0.f, 0.f), kBlack, 1.f, 0.f}, "environment");
	// A null environment writes the defaults over what the call before left: the colour flag goes
	// back to true and fog near from 1 to 0.
	qn::ApplyEnvironmentValues(rs, nullptr);
	ExpectWritten(Read(rs), {true, true, kBlack, kBlack, kBlack, 0.f, 0.f}, "none");
}

} // namespace
