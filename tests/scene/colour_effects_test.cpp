// The four one-pass effects (sharpen, radial blur, chromatic dispersion, HSL) against the
// recording back-end: their pass, their neutral settings, their lazy shader, their setters in and
// out of a scene, their kinds and their reflected fields.

#include "foundation/call_queue.h"
#include "reflection/declare.h"
#include "reflection/math_types.h"
#include "reflection/serialization.h"
#include "scene/components/chromatic_dispersion_post_process.h"
#include "scene/components/hsl_post_process.h"
#include "scene/components/post_process_components.h"
#include "scene/components/radial_blur_post_process.h"
#include "scene/components/sharpen_post_process.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/post_process_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qn_test;
using Lines = std::vector<std::string>;

namespace {

class ColourEffectsTest : public testing::Test {
protected:
	PostProcessEnvironment env{64, 48};
};

// One effect at its constructor values, the lines of its one pass, and a setting that makes it
// neutral.
struct EffectCase {
	const char *name;
	std::function<std::shared_ptr<qn::PostProcessComponent>()> make;
	Lines pass;
	std::function<void(qn::PostProcessComponent &)> neutralise;
};

const EffectCase kEffects[] = {
	{"sharpen", [] { return std::make_shared<qn::SharpenPostProcess>(); },
		{"ColorTexture destination", "SetRenderTarget", "SetShader @core/shaders/sharpen.isl", "Uniform u_strength = 0.5",
			"Uniform u_tex = source", "Quad 1,1"},
		[](qn::PostProcessComponent &e) { static_cast<qn::SharpenPostProcess &>(e).SetStrength(0.f); }},
	{"radial blur", [] { return std::make_shared<qn::RadialBlurPostProcess>(); },
		{"ColorTexture destination", "SetRenderTarget", "SetShader @core/shaders/radial_blur.isl",
			"Uniform u_strength = 0.5", "Uniform u_center = 0.5 0.5", "Uniform u_in_map = source", "Quad 1,1"},
		[](qn::PostProcessComponent &e) { static_cast<qn::RadialBlurPostProcess &>(e).SetStrength(0.f); }},
	{"chromatic dispersion", [] { return std::make_shared<qn::ChromaticDispersionPostProcess>(); },
		{"ColorTexture destination", "SetRenderTarget", "SetShader @core/shaders/chromatic_dispersion.isl",
			"Uniform u_width = 1", "Uniform u_tex = source", "Quad 1,1"},
		[](qn::PostProcessComponent &e) { static_cast<qn::ChromaticDispersionPostProcess &>(e).SetWidth(0.f); }},
	// A new HSL effect halves the saturation; all three factors at 1 leave the frame alone.
	{"HSL", [] { return std::make_shared<qn::HSLPostProcess>(); },
		{"ColorTexture destination", "SetRenderTarget", "SetShader @core/shaders/hsl.isl", "Uniform u_H = 1",
			"Uniform u_S = 0.5", "Uniform u_L = 1", "Uniform u_tex = source", "Quad 1,1"},
		[](qn::PostProcessComponent &e) { static_cast<qn::HSLPostProcess &>(e).SetSaturation(1.f); }},
};

TEST_F(ColourEffectsTest, EachDrawsOnePassIntoTheDestinationAndDeclinesWhenNeutral) {
	for (const EffectCase &c : kEffects) {
		SCOPED_TRACE(c.name);
		auto effect = c.make();
		env.renderer->ClearCalls();
		EXPECT_TRUE(env.Apply(*effect));
		EXPECT_EQ(env.Calls(), c.pass);

		c.neutralise(*effect);
		env.renderer->ClearCalls();
		EXPECT_FALSE(env.Apply(*effect));
		EXPECT_EQ(env.Calls(), Lines{});
	}
}

TEST_F(ColourEffectsTest, EachWaitsForItsShaderAndAsksForItEvenWhileNeutral) {
	for (const EffectCase &c : kEffects) {
		SCOPED_TRACE(c.name);
		auto effect = c.make();
		const std::string path = c.pass[2].substr(std::string("SetShader ").size());
		env.renderer->pending = {path};
		env.renderer->building.clear();
		env.renderer->loaded_shaders.clear();

		// Neutral on its first frame: the shader is still asked for, so it is ready when needed.
		c.neutralise(*effect);
		EXPECT_FALSE(env.Apply(*effect));
		EXPECT_EQ(env.renderer->loaded_shaders, Lines{path});

		auto fresh = c.make();
		env.renderer->ClearCalls();
		EXPECT_FALSE(env.Apply(*fresh));
		EXPECT_FALSE(env.Apply(*fresh));
		EXPECT_EQ(env.Calls(), Lines{});
		ASSERT_EQ(env.renderer->building.size(), 2u);
		env.renderer->building[1]->SetReady();
		EXPECT_TRUE(env.Apply(*fresh));
		EXPECT_EQ(env.Calls(), c.pass);
		// Asked once per effect: the pointer is kept once filled.
		EXPECT_EQ(env.renderer->loaded_shaders, (Lines{path, path}));
	}
}

TEST_F(ColourEffectsTest, SettersActAtOnceOutsideASceneAndAtTheCommitInsideOne) {
	auto effect = std::make_shared<qn::HSLPostProcess>();
	effect->SetHue(0.5f);
	EXPECT_EQ(effect->GetHue(), 0.5f);

	const auto queue = std::make_shared<qn::call_queue_mt>();
	effect->commit_queue = queue;
	effect->SetHue(0.25f);
	effect->SetSaturation(2.f);
	effect->SetLuminance(0.75f);
	// The frame drawn before the commit still sees the old values.
	EXPECT_EQ(effect->GetHue(), 0.5f);
	EXPECT_EQ(effect->GetSaturation(), 0.5f);
	queue->execute();
	EXPECT_EQ(effect->GetHue(), 0.25f);
	EXPECT_EQ(effect->GetSaturation(), 2.f);
	EXPECT_EQ(effect->GetLuminance(), 0.75f);

	// An effect removed and destroyed before the commit is left alone by it.
	auto doomed = std::make_shared<qn::SharpenPostProcess>();
	doomed->commit_queue = queue;
	doomed->SetStrength(1.f);
	doomed.reset();
	queue->execute();
}

TEST_F(ColourEffectsTest, RadialBlurStoresNegativeStrengthsAsZeroAndThenDeclines) {
	const auto queue = std::make_shared<qn::call_queue_mt>();
	for (const std::shared_ptr<qn::call_queue_mt> &owner : {std::shared_ptr<qn::call_queue_mt>(), queue}) {
		SCOPED_TRACE(owner ? "in a scene" : "outside");
		for (float strength : {-1.f, -0.2f}) {
			auto effect = std::make_shared<qn::RadialBlurPostProcess>();
			effect->commit_queue = owner;
			effect->SetStrength(strength);
			queue->execute();
			EXPECT_EQ(effect->GetStrength(), 0.f);
			EXPECT_FALSE(env.Apply(*effect));
		}
	}
}

TEST_F(ColourEffectsTest, RadialBlurCentreFollowsTheViewportShareOfTheFrame) {
	// A viewport of half the width and a quarter of the height of the internal resolution: the
	// quad's UVs cover that share, and the centre is scaled with them.
	env.renderer->SetViewport(qn::Rect(0.f, 0.f, 32.f, 12.f));
	auto effect = std::make_shared<qn::RadialBlurPostProcess>();
	effect->SetCenter(qn::Vector2(0.5f, 0.5f));
	env.renderer->ClearCalls();
	EXPECT_TRUE(env.Apply(*effect));
	EXPECT_EQ(env.Calls({"Uniform u_center", "Quad", "SetViewport"}),
		(Lines{"Uniform u_center = 0.25 0.125", "Quad 0.5,0.25"}));
}

TEST_F(ColourEffectsTest, EffectsNameThemselvesAndShareThePostProcessAspect) {
	for (const EffectCase &c : kEffects) {
		auto effect = c.make();
		EXPECT_EQ(effect->GetAspect(), "PostProcess") << c.name;
		EXPECT_EQ(effect->GetSharedPtr(), effect) << c.name;
		EXPECT_TRUE(effect->IsEnabled()) << c.name;
	}
	// Without an owning pointer there is no shared pointer to hand out.
	qn::SharpenPostProcess loose;
	EXPECT_THROW(loose.GetSharedPtr(), std::bad_weak_ptr);
}

TEST_F(ColourEffectsTest, TheSevenKindsAreRegisteredInOrderAsPostProcesses) {
	qn::ComponentRegistry registry;
	qn::RegisterPostProcessComponentFactories(&registry);
	const Lines expected{"SharpenPostProcess", "RadialBlurPostProcess", "ChromaticDispersionPostProcess",
		"HSLPostProcess", "MotionBlurPostProcess", "SAOPostProcess", "BloomPostProcess"};
	const auto entries = registry.GetEntries();
	ASSERT_EQ(entries.size(), expected.size());
	for (size_t i = 0; i < expected.size(); ++i) {
		const qn::ComponentInfo &info = *entries[i];
		EXPECT_EQ(info.name, expected[i]);
		EXPECT_EQ(info.category, "PostProcess");
		EXPECT_EQ(info.attach_mask, 2);
		EXPECT_TRUE(info.flag);
		EXPECT_TRUE(info.required.empty());
		const std::shared_ptr<qn::Component> made = info.factory();
		ASSERT_TRUE(made);
		EXPECT_EQ(made->GetTypeName(), expected[i]);
		// Made with its owning pointer, ready to be handed out.
		EXPECT_EQ(made->GetSharedPtr(), made);
	}
}

// The reflected fields, through the declarations of the post-process step.
class ColourEffectFieldsTest : public ColourEffectsTest {
protected:
	void SetUp() override {
		qn::RegisterVector2Types(*qn::g_type_registry);
		qn::DeclarePostProcessTypes(*qn::g_type_registry);
	}
	qn::Type *type(const std::string &name) { return qn::g_type_registry->GetType(name); }

	// The document written for `object` in the form (inside an "Effect" scope, as a scene
	// document holds it), read back into `into`; the bytes in `bytes`.
	template <typename T> void round_trip(const Form &form, const T &object, T &into, std::string &bytes) {
		qn::Type *t = qn::g_type_registry->GetType<T>();
		auto writer = make_writer(form.format);
		ASSERT_TRUE(writer->EnterScope("Effect"));
		ASSERT_TRUE(qn::Serialize(*writer, &object, t));
		ASSERT_TRUE(writer->ExitScope());
		bytes = to_bytes(*writer);
		bool ok = false;
		auto reader = load(form.format, bytes, ok);
		ASSERT_TRUE(ok);
		ASSERT_TRUE(reader->EnterFirstChildScope());
		ASSERT_TRUE(qn::Deserialize(*reader, &into, t));
	}
};

TEST_F(ColourEffectFieldsTest, FieldsCarryTheirDeclaredDefaultsAndBaseLinks) {
	const struct {
		const char *type;
		const char *field;
		std::string value_type;
	} fields[] = {
		{"SharpenPostProcess", "Strength", "Float"},
		{"RadialBlurPostProcess", "Strength", "Float"},
		{"RadialBlurPostProcess", "Center", "Vector2"},
		{"ChromaticDispersionPostProcess", "Width", "Float"},
		{"HSLPostProcess", "Hue", "Float"},
		{"HSLPostProcess", "Saturation", "Float"},
		{"HSLPostProcess", "Luminance", "Float"},
	};
	for (const auto &f : fields) {
		SCOPED_TRACE(std::string(f.type) + "." + f.field);
		qn::TypeField *field = type(f.type)->FindField(f.field);
		ASSERT_TRUE(field);
		EXPECT_EQ(field->value_type_name, f.value_type);
		EXPECT_TRUE(field->default_value.data);
		EXPECT_TRUE(field->comparator);
		EXPECT_TRUE(field->hint.empty());
	}
	EXPECT_EQ(*type("HSLPostProcess")->FindField("Saturation")->default_value.Get<float>(), 1.f);
	EXPECT_EQ(*type("RadialBlurPostProcess")->FindField("Center")->default_value.Get<qn::Vector2>(),
		qn::Vector2(0.5f, 0.5f));
	for (const char *name : {"SharpenPostProcess", "RadialBlurPostProcess", "ChromaticDispersionPostProcess",
			 "HSLPostProcess"}) {
		ASSERT_EQ(type(name)->bases.size(), 1u) << name;
		EXPECT_EQ(type(name)->bases[0].type, type("PostProcessComponent")) << name;
		qn::Type *pointer = type(std::string("s") + name);
		EXPECT_EQ(qn::g_type_registry->GetType(std::string("std::shared_ptr<qn::") + name + ">"), pointer) << name;
		EXPECT_TRUE(pointer->factory) << name;
	}
	ASSERT_EQ(type("PostProcessComponent")->bases.size(), 1u);
	EXPECT_EQ(type("PostProcessComponent")->bases[0].type, type("Component"));
}

TEST_F(ColourEffectFieldsTest, ANewHSLWritesItsSaturationAndADocumentWithoutItReadsTheDeclaredOne) {
	for (const Form &form : kDocumentForms) {
		SCOPED_TRACE(form.name);
		qn::HSLPostProcess written, read;
		read.SetSaturation(0.25f);
		std::string bytes;
		round_trip(form, written, read, bytes);
		EXPECT_EQ(read.GetSaturation(), 0.5f);

		// A document holding only "Hue": the reader gives Saturation its declared default.
		qn::HSLPostProcess other, from_document;
		other.SetSaturation(1.f);
		other.SetHue(0.5f);
		round_trip(form, other, from_document, bytes);
		EXPECT_EQ(bytes.find("Saturation"), std::string::npos);
		EXPECT_EQ(from_document.GetSaturation(), 1.f);
		EXPECT_EQ(from_document.GetHue(), 0.5f);
	}
}

TEST_F(ColourEffectFieldsTest, RadialBlurCentreIsWrittenOnlyAwayFromItsDefault) {
	for (const Form &form : kDocumentForms) {
		SCOPED_TRACE(form.name);
		qn::RadialBlurPostProcess centred, read;
		std::string bytes;
		round_trip(form, centred, read, bytes);
		EXPECT_EQ(bytes.find("Center"), std::string::npos);

		qn::RadialBlurPostProcess moved;
		moved.SetCenter(qn::Vector2(0.25f, 0.5f));
		moved.SetStrength(2.f);
		round_trip(form, moved, read, bytes);
		EXPECT_NE(bytes.find("Center"), std::string::npos);
		EXPECT_EQ(read.GetCenter(), qn::Vector2(0.25f, 0.5f));
		EXPECT_EQ(read.GetStrength(), 2.f);
	}
}

TEST_F(ColourEffectFieldsTest, FieldsSetByNameWaitForTheCommitInsideAScene) {
	auto effect = std::make_shared<qn::ChromaticDispersionPostProcess>();
	const auto queue = std::make_shared<qn::call_queue_mt>();
	effect->commit_queue = queue;
	qn::TypeField *width = type("ChromaticDispersionPostProcess")->FindField("Width");
	const float value = 3.f;
	width->Set(effect.get(), &value);
	float got = 0.f;
	width->Get(effect.get(), &got);
	EXPECT_EQ(got, 1.f);
	queue->execute();
	width->Get(effect.get(), &got);
	EXPECT_EQ(got, 3.f);
}

} // namespace
