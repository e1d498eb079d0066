/*
 * Checks the light component: the values a new light holds, the limits its setters apply, the same
 * limits when the setters are queued, the frustum computed for a spot light, and when the shadow
 * range reaches a document. A light without a commit queue stores a value during the setter call,
 * so most tests set and read directly. With a queue attached, nothing changes until the queue is
 * executed. A limit is applied once, when its own value is stored, so the order of the setter
 * calls decides the result.
 */
#include "scene/components/light.h"

#include "reflection/serialization.h"
#include "scene/components/transform.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qn_test;
using qn::Light;
using qn::Vector4;

namespace {

// Half of pi in radians. Storing the cone or the edge angle limits it to this minus the other one.
constexpr float kRightAngle = 1.5707964f;
constexpr float kTenDegrees = 0.17453292f;

} // namespace

TEST(LightComponent, ANewLightHoldsItsConstructorValues) {
	// Declared before the light, so this registry also outlives it.
	ScopedSceneTypes types;
	Light light;
	EXPECT_EQ(light.GetTypeName(), "Light");
	EXPECT_EQ(light.GetAspect(), "Light");
	EXPECT_EQ(light.type, types.registry.FindType("Light"));
	EXPECT_EQ(light.flags, qn::Component::Enabled | qn::Component::ShowInEditor);
	EXPECT_EQ(light.GetModel(), Light::Point);
	EXPECT_EQ(light.GetShadow(), Light::None);
	EXPECT_FALSE(light.GetShadowCastAll());
	EXPECT_EQ(light.GetShadowRange(), 0.f);
	EXPECT_FLOAT_EQ(light.GetShadowBias(), 0.01f);
	EXPECT_EQ(light.GetShadowDistribution(), Vector4(0.25f, 0.25f, 0.25f, 0.25f));
	EXPECT_FLOAT_EQ(light.GetZNear(), 0.01f);
	// A stored range of 0 means no limit, so the effective range answers 500000 instead.
	EXPECT_EQ(light.GetRange(), 0.f);
	EXPECT_EQ(light.GetEffectiveRange(), 500000.f);
	EXPECT_EQ(light.GetClipDistance(), 250.f);
	EXPECT_EQ(light.GetDiffuseColor(), qn::Color(1.f, 1.f, 1.f, 1.f));
	EXPECT_EQ(light.GetSpecularColor(), qn::Color(0.f, 0.f, 0.f, 1.f));
	EXPECT_EQ(light.GetShadowColor(), qn::Color(0.f, 0.f, 0.f, 1.f));
	EXPECT_EQ(light.GetDiffuseIntensity(), 1.f);
	EXPECT_EQ(light.GetSpecularIntensity(), 0.f);
	// This is 30 degrees. With the edge of 10 degrees the sum is 40, well inside the right angle,
	// so the defaults need no clamping.
	EXPECT_FLOAT_EQ(light.GetConeAngle(), 0.5235988f);
	EXPECT_FLOAT_EQ(light.GetEdgeAngle(), kTenDegrees);
	EXPECT_FALSE(light.GetProjectionTexture());
}

// Each clamp against the values the light holds when the value is stored. A case runs its steps
// in order on a new light, then checks one value.
TEST(LightComponent, SettersClampAgainstTheValuesHeldWhenStored) {
	using Step = std::function<void(Light &)>;
	// Taken from a light rather than from kTenDegrees, so the expected angles are computed from
	// the float that the setter subtracts.
	const float edge = Light().GetEdgeAngle(); // 10 degrees
	// With the edge at about 0.1745, a cone of 1.5 is cut to 1.5708 - 0.1745 = 1.3963. An edge of
	// 0.5 stored after that gets only the 0.1745 that is left. With a range of 50 the near plane
	// stays within 0.001 to 50, but with a range of 0 it has no limits, so both 80 and -3 are
	// kept.
	const struct Case {
		const char *name;
		// The order counts: a near plane of 80 ends as 50 after SetRange(50), but stays 80 before
		// it.
		std::vector<Step> steps;
		std::function<float(const Light &)> read;
		float expected;
	} cases[] = {
		{"cone angle past a right angle with the edge", {[](Light &l) { l.SetConeAngle(1.5f); }},
			[](const Light &l) { return l.GetConeAngle(); }, kRightAngle - edge},
		{"edge angle after that cone",
			{[](Light &l) { l.SetConeAngle(1.5f); }, [](Light &l) { l.SetEdgeAngle(0.5f); }},
			[](const Light &l) { return l.GetEdgeAngle(); }, std::min(kRightAngle - (kRightAngle - edge), 0.5f)},
		{"edge angle within reach", {[](Light &l) { l.SetEdgeAngle(0.3f); }},
			[](const Light &l) { return l.GetEdgeAngle(); }, 0.3f},
		{"negative cone angle", {[](Light &l) { l.SetConeAngle(-1.f); }}, [](const Light &l) { return l.GetConeAngle(); },
			0.f},
		{"negative edge angle", {[](Light &l) { l.SetEdgeAngle(-1.f); }}, [](const Light &l) { return l.GetEdgeAngle(); },
			0.f},
		{"near plane 0 with range 50", {[](Light &l) { l.SetRange(50.f); }, [](Light &l) { l.SetZNear(0.f); }},
			[](const Light &l) { return l.GetZNear(); }, 0.001f},
		{"near plane 80 with range 50", {[](Light &l) { l.SetRange(50.f); }, [](Light &l) { l.SetZNear(80.f); }},
			[](const Light &l) { return l.GetZNear(); }, 50.f},
		{"near plane 2 with range 50", {[](Light &l) { l.SetRange(50.f); }, [](Light &l) { l.SetZNear(2.f); }},
			[](const Light &l) { return l.GetZNear(); }, 2.f},
		{"near plane 80 with range 0", {[](Light &l) { l.SetZNear(80.f); }}, [](const Light &l) { return l.GetZNear(); },
			80.f},
		{"negative near plane with range 0", {[](Light &l) { l.SetZNear(-3.f); }},
			[](const Light &l) { return l.GetZNear(); }, -3.f},
		{"near plane set before the range", {[](Light &l) { l.SetZNear(80.f); }, [](Light &l) { l.SetRange(50.f); }},
			[](const Light &l) { return l.GetZNear(); }, 80.f},
		{"negative range", {[](Light &l) { l.SetRange(-5.f); }}, [](const Light &l) { return l.GetRange(); }, 0.f},
		{"negative range is unlimited", {[](Light &l) { l.SetRange(-5.f); }},
			[](const Light &l) { return l.GetEffectiveRange(); }, 500000.f},
		{"a range is its own reach", {[](Light &l) { l.SetRange(20.f); }},
			[](const Light &l) { return l.GetEffectiveRange(); }, 20.f},
		{"negative shadow range", {[](Light &l) { l.SetShadowRange(-1.f); }},
			[](const Light &l) { return l.GetShadowRange(); }, 0.f},
		{"negative shadow bias", {[](Light &l) { l.SetShadowBias(-0.5f); }},
			[](const Light &l) { return l.GetShadowBias(); }, 0.f},
		{"negative clip distance", {[](Light &l) { l.SetClipDistance(-7.f); }},
			[](const Light &l) { return l.GetClipDistance(); }, 0.f},
		{"intensities are not clamped", {[](Light &l) { l.SetDiffuseIntensity(-2.f); }},
			[](const Light &l) { return l.GetDiffuseIntensity(); }, -2.f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Light light;
		for (const Step &step : c.steps)
			step(light);
		// The expected angles come from subtractions, so the comparison allows for rounding.
		EXPECT_FLOAT_EQ(c.read(light), c.expected);
	}

	Light light;
	// Each component is limited to 0 to 1 on its own. The four are not scaled to a common sum: the
	// result here adds up to 2.5.
	light.SetShadowDistribution(Vector4(-1.f, 0.5f, 2.f, 1.f));
	EXPECT_EQ(light.GetShadowDistribution(), Vector4(0.f, 0.5f, 1.f, 1.f));
}

// Queued values are clamped when the queue is drained, against what the light holds by then.
TEST(LightComponent, QueuedClampsReadTheValuesAtTheDrain) {
	auto light = std::make_shared<Light>();
	auto queue = std::make_shared<qn::call_queue_mt>();
	light->commit_queue = queue;
	// Queued ahead of the range, so it runs while the range is still 0 and 80 passes. Clamping
	// against the final range would give 50.
	light->SetZNear(80.f);
	light->SetRange(50.f);
	light->SetConeAngle(1.5f);
	light->SetEdgeAngle(0.5f);
	EXPECT_FLOAT_EQ(light->GetZNear(), 0.01f) << "nothing stored before the drain";
	EXPECT_EQ(light->GetRange(), 0.f);
	// Runs the four stores in call order. The cone drops to about 1.396 against the default edge,
	// and the requested edge of 0.5 is then cut to the remaining 0.1745.
	queue->execute();
	EXPECT_FLOAT_EQ(light->GetZNear(), 80.f) << "stored while the range was still 0";
	EXPECT_EQ(light->GetRange(), 50.f);
	const float edge = Light().GetEdgeAngle();
	EXPECT_FLOAT_EQ(light->GetConeAngle(), kRightAngle - edge) << "clamped against the edge angle then held";
	EXPECT_FLOAT_EQ(light->GetEdgeAngle(), std::min(kRightAngle - light->GetConeAngle(), 0.5f));
	light->commit_queue = nullptr;
}

TEST(LightComponent, TheSpotFrustumSpansConeAndEdgeToTheEffectiveRange) {
	qn::Transform transform;
	transform.SetWorld(qn::Matrix4::TranslationMatrix(qn::Vector3(1.f, 2.f, 3.f)));
	Light light;
	light.SetConeAngle(0.4f);
	light.SetEdgeAngle(0.2f);
	// Stored while the range is 0, so it is not limited, and the ranges set in the loop leave it
	// alone.
	light.SetZNear(0.5f);
	for (const float range : {0.f, 30.f}) {
		light.SetRange(range);
		const qn::Frustum f = qn::ComputeSpotLightFrustum(transform, light);
		EXPECT_EQ(f.kind, qn::Frustum::Perspective);
		// The field of view covers both sides of the axis: 2 * (0.4 + 0.2) = 1.2 radians.
		EXPECT_FLOAT_EQ(f.fov_or_size, 1.2f);
		EXPECT_EQ(f.aspect, qn::Vector2(1.f, 1.f));
		EXPECT_EQ(f.znear, 0.5f);
		// A range of 0 cannot serve as a far plane, so the effective range takes its place.
		EXPECT_EQ(f.zfar, range > 0.f ? range : 500000.f);
		EXPECT_EQ(f.world, transform.GetWorld());
	}
}

// A light at its declared defaults writes nothing; the shadow range a new light holds (0) differs
// from the declared default (100), so it is written and reads back as 0, while 100 is left out
// and reads back as 100.
TEST(LightComponent, ShadowRangeZeroIsWrittenAndOneHundredLeftOut) {
	ScopedSceneTypes types;
	qn::Type *type = types.registry.FindType("Light");
	ASSERT_TRUE(type);
	for (const Form &form : kDocumentForms) {
		SCOPED_TRACE(form.name);
		for (const float range : {0.f, 100.f}) {
			Light light;
			light.SetShadowRange(range);
			auto writer = make_writer(form.format);
			ASSERT_TRUE(qn::Serialize(*writer, &light, type));
			// Searches the raw output, which works because every form tested here keeps field
			// names as readable text.
			const bool written = to_bytes(*writer).find("ShadowRange") != std::string::npos;
			EXPECT_EQ(written, range == 0.f) << range;
			auto reader = reopen(form.format, *writer);
			ASSERT_TRUE(reader);
			Light read;
			// 55 is neither of the tested ranges, so it cannot pass for a result. For 100 the
			// document has no such field, and reading must still replace 55 with the declared
			// default.
			read.SetShadowRange(55.f);
			ASSERT_TRUE(qn::Deserialize(*reader, &read, type));
			EXPECT_EQ(read.GetShadowRange(), range);
		}
	}
}
