/*
 * Checks how the scene components appear through reflection: which fields a class declares, what
 * the generic writer leaves out, and what a document gives back when read. The fixture fills its
 * own type registry and installs it as the global one; its helpers find a field by class and name
 * and then act on a raw object pointer. Some tests write into a recorder that keeps names and
 * strings, others go through a real writer and reader for each document form. The commit tests
 * give a component a queue by hand, so deferral can be seen without building a scene.
 */
#include "engine/render/render_types.h"
#include "engine/renderer/renderer_registry.h"
#include "reflection/declare.h"
#include "reflection/serialization.h"
#include "scene/components/camera.h"
#include "scene/components/decorator.h"
#include "scene/components/environment.h"
#include "scene/components/instance.h"
#include "scene/components/light.h"
#include "scene/components/metadata.h"
#include "scene/components/object.h"
#include "scene/components/skybox.h"
#include "scene/components/target.h"
#include "scene/components/terrain.h"
#include "scene/components/transform.h"
#include "scene/graph/component_registry.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_types.h"
#include "tests/support/scene_value_contexts.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace qn_test;

namespace {

// Records the names a writer is given, each with the scopes above it ("Component/Enabled"), so
// a test sees exactly which fields the generic writer chose to write.
class NameRecorder : public qn::DocumentWriter {
public:
	// The scope is pushed before its path is taken, so path("") names the scope itself: entering
	// "Enabled" inside "Component" records "Component/Enabled". An entered scope therefore counts
	// as a name even when nothing is written in it.
	bool EnterScope(const std::string &name) override {
		scopes.push_back(name);
		names.push_back(path(""));
		return true;
	}
	// An exit without a matching enter reports failure, because popping an empty vector is
	// undefined behaviour.
	bool ExitScope() override {
		if (scopes.empty())
			return false;
		scopes.pop_back();
		return true;
	}
	// Strings are the one kind whose value is kept, keyed by the full path. Writing the same path
	// twice replaces the value here but adds a second entry to names.
	bool WriteString(const std::string &name, const std::string &value) override {
		strings[path(name)] = value;
		return note(name);
	}
	// The numeric and bool writers drop the value, so a test can see that such a field was written
	// but not what it held.
	bool WriteFloat(const std::string &name, float) override { return note(name); }
	bool WriteUnsigned(const std::string &name, uint32_t) override { return note(name); }
	bool WriteInt(const std::string &name, int32_t) override { return note(name); }
	bool WriteBool(const std::string &name, bool) override { return note(name); }
	bool Save(const std::string &) override { return false; }

	// The names written at the top, scopes and values alike.
	std::set<std::string> top() const {
		std::set<std::string> result;
		// For a name without a slash, find returns npos and substr keeps the whole name. The set
		// then merges a field with whatever its value wrote inside it: "A", "A/x" and "A/y" all
		// become "A".
		for (const std::string &n : names)
			result.insert(n.substr(0, n.find('/')));
		return result;
	}

	// Kept in the order written and with duplicates, so comparing this vector is stricter than
	// comparing top().
	std::vector<std::string> names;
	std::map<std::string, std::string> strings;

private:
	// Joins the open scopes, outermost first. With scopes "A" and "B", the name "x" gives "A/B/x"
	// and an empty name gives "A/B".
	std::string path(const std::string &name) const {
		std::string p;
		for (const std::string &s : scopes)
			p += s + "/";
		// An empty name drops the trailing slash. If no scope is open either, size() - 1 wraps
		// round to the largest value, and substr clamps it to the empty string.
		return name.empty() ? p.substr(0, p.size() - 1) : p + name;
	}
	bool note(const std::string &name) {
		names.push_back(path(name));
		return true;
	}
	std::vector<std::string> scopes;
};

// A registry holding the scene declarations and everything they build on.
class ComponentDeclarations : public ::testing::Test {
public:
	// The members are initialised before this body runs, so the global pointer already refers to
	// `types` while the declarations are registered.
	ComponentDeclarations() {
		RegisterSceneTypes(types);
	}

	// Reports an unknown name as a non-fatal failure and returns null, so callers have to cope
	// with null. The ASSERT macros can't be used here because they need a function returning void.
	qn::Type *type(const std::string &name) {
		qn::Type *t = types.FindType(name);
		EXPECT_TRUE(t) << name;
		return t;
	}
	// An unknown class gives two failures, one from type() and one for the field, and then null.
	qn::TypeField *field(const std::string &class_name, const std::string &name) {
		qn::Type *t = type(class_name);
		qn::TypeField *f = t ? t->FindField(name) : nullptr;
		EXPECT_TRUE(f) << class_name << "." << name;
		return f;
	}
	template <typename V> void set(void *object, const std::string &class_name, const std::string &name, const V &value) {
		// Only the address of `value` is handed on, so V has to be the field's own C++ type; the
		// compiler can't check this. That is why callers write 12.f, 8u and std::string("...")
		// instead of 12, 8 and a bare literal.
		if (qn::TypeField *f = field(class_name, name))
			f->Set(object, &value);
	}
	template <typename V> V get(const void *object, const std::string &class_name, const std::string &name) {
		// Value-initialised, so a field that isn't found yields zero, false or an empty string and
		// not an indeterminate value. V must match the field's type, as in set().
		V value{};
		if (qn::TypeField *f = field(class_name, name))
			f->Get(object, &value);
		return value;
	}

	// Passes no value contexts, unlike round_trip(). A failed write is reported, but the names
	// recorded so far are still returned.
	NameRecorder written(const void *object, const std::string &class_name) {
		NameRecorder recorder;
		EXPECT_TRUE(qn::Serialize(recorder, object, type(class_name)));
		return recorder;
	}
	// Writes `object` in the form and reads the document back into `into`.
	void round_trip(qn::DocumentFormat format, const void *object, void *into, const std::string &class_name) {
		auto writer = make_writer(format);
		// A failed ASSERT leaves only this helper, not the test that called it. The caller then
		// goes on to check an `into` that was never filled, so later failures may just follow from
		// this one.
		ASSERT_TRUE(qn::Serialize(*writer, object, type(class_name), &contexts.write));
		auto reader = reopen(format, *writer);
		ASSERT_TRUE(reader) << class_name;
		EXPECT_TRUE(qn::Deserialize(*reader, into, type(class_name), &contexts.read)) << class_name;
	}

	// Decorators keep their instances in a side file; node references need a reading context.
	qn_test::SceneValueContexts contexts;
	// Has to stay above `global`. Members are built in declaration order and destroyed in reverse,
	// so the registry exists before its address is installed and is still alive when `global` is
	// destroyed.
	qn::TypeRegistry types;
	const ScopedGlobal<qn::TypeRegistry *> global{qn::g_type_registry, &types};
};

// Each field as a document knows it: its value type, whether it has a default, its hint.
TEST_F(ComponentDeclarations, EveryFieldHasItsValueTypeDefaultAndHint) {
	const struct Case {
		const char *class_name;
		const char *field;
		const char *value_type;
		// One flag covers two members of the field: a stored default value and a comparator. The
		// test expects both to be present or both to be absent.
		bool has_default;
		const char *hint;
	} cases[] = {
		{"Environment", "BackgroundColor", "Color", true, ""},
		{"Environment", "TimeOfDay", "Float", true, ""},
		{"Environment", "AmbientColor", "Color", true, ""},
		{"Environment", "AmbientIntensity", "Float", true, ""},
		{"Environment", "FogColor", "Color", true, ""},
		{"Environment", "FogNear", "Float", true, ""},
		{"Environment", "FogFar", "Float", true, ""},
		{"Transform", "Position", "Vector3", true, ""},
		{"Transform", "Rotation", "Vector3", true, ""},
		{"Transform", "Scale", "Vector3", true, ""},
		{"Camera", "ZoomFactor", "Float", true, ""},
		{"Camera", "ZNear", "Float", true, ""},
		{"Camera", "ZFar", "Float", true, ""},
		{"Camera", "IsOrthographic", "Bool", true, ""},
		{"Camera", "OrthographicSize", "Float", true, ""},
		{"Light", "Model", "LightModel", true, ""},
		{"Light", "Shadow", "LightShadow", true, ""},
		{"Light", "ShadowCastAll", "Bool", true, ""},
		{"Light", "ShadowRange", "Float", true, ""},
		{"Light", "ShadowBias", "Float", true, ""},
		{"Light", "ShadowDistribution", "Vector4", true, ""},
		{"Light", "ZNear", "Float", true, ""},
		{"Light", "Range", "Float", true, ""},
		{"Light", "ClipDistance", "Float", true, ""},
		{"Light", "DiffuseColor", "Color", true, ""},
		{"Light", "SpecularColor", "Color", true, ""},
		{"Light", "ShadowColor", "Color", true, ""},
		{"Light", "DiffuseIntensity", "Float", true, ""},
		{"Light", "SpecularIntensity", "Float", true, ""},
		{"Light", "ConeAngle", "Float", true, ""},
		{"Light", "EdgeAngle", "Float", true, ""},
		{"Light", "ProjectionTexture", "std::shared_ptr<Texture>", true, ""},
		{"Object", "Geometry", "std::shared_ptr<RenderGeometry>", true, ""},
		{"Instance", "Path", "String", true, "file"},
		{"Metadata", "Data", "String", true, "data"},
		{"Skybox", "Shader", "std::shared_ptr<GpuShader>", false, ""},
		{"Skybox", "LayerA", "std::shared_ptr<Texture>", false, ""},
		{"Skybox", "LayerB", "std::shared_ptr<Texture>", false, ""},
		{"Terrain", "Heightmap", "String", false, "file"},
		{"Terrain", "HeightmapResolution", "IntVector2", false, ""},
		{"Terrain", "HeightmapBpp", "UnsignedInt", true, ""},
		{"Terrain", "SurfaceShader", "String", false, "file"},
		{"Terrain", "Size", "Vector3", false, ""},
		{"Terrain", "SubdivisionThreshold", "Int", true, ""},
		{"Terrain", "MaxRecursion", "Int", true, ""},
		{"Terrain", "MinPrecision", "Float", true, ""},
		{"Decorator", "Geometry", "std::shared_ptr<RenderGeometry>", true, ""},
		{"Decorator", "Range", "Float", true, ""},
		{"Decorator", "Decimate", "Bool", true, ""},
		{"Decorator", "DecimateRangeStart", "Float", true, ""},
		{"Decorator", "DataPath", "String", true, "file"},
	};
	std::map<std::string, size_t> per_class;
	for (const Case &c : cases) {
		// Counted before the lookup, so a field that isn't found doesn't lower the number of
		// fields expected of its class. Camera has five rows, and its type must hold exactly five
		// fields.
		++per_class[c.class_name];
		qn::TypeField *f = field(c.class_name, c.field);
		if (!f)
			continue;
		SCOPED_TRACE(std::string(c.class_name) + "." + c.field);
		EXPECT_EQ(f->value_type_name, c.value_type);
		// Without this stop, a null type would pass the next comparison whenever FindType also
		// found nothing, since null equals null.
		ASSERT_TRUE(f->value_type);
		EXPECT_EQ(f->value_type, types.FindType(c.value_type)) << "resolved to the registered type";
		EXPECT_EQ(f->default_value.data != nullptr, c.has_default);
		EXPECT_EQ(f->comparator != nullptr, c.has_default);
		EXPECT_EQ(f->hint, c.hint);
	}
	// No field beyond the catalogue; the classes without fields have none.
	for (const auto &[name, count] : per_class)
		EXPECT_EQ(type(name)->fields.size(), count) << name;
	// Target has no row in the table, so the loop above never reaches it.
	EXPECT_TRUE(type("Target")->fields.empty());
}

TEST_F(ComponentDeclarations, ClassesLinkToComponentAndHaveBothPointerNames) {
	// The first name is the class, the second the name its shared pointer type is registered
	// under. Environment and Instance use the spelled-out form, the others a short name with an
	// "s" in front.
	const std::pair<const char *, const char *> classes[] = {{"Environment", "std::shared_ptr<Environment>"},
		{"Transform", "sTransform"}, {"Target", "sTarget"}, {"Instance", "std::shared_ptr<Instance>"},
		{"Terrain", "sTerrain"}, {"Decorator", "sDecorator"}, {"Skybox", "sSkybox"}, {"Object", "sObject"},
		{"Camera", "sCamera"}, {"Light", "sLight"}, {"Metadata", "sMetadata"}};
	for (const auto &[name, pointer] : classes) {
		SCOPED_TRACE(name);
		qn::Type *t = type(name);
		// Has to hold before bases[0] is read below.
		ASSERT_EQ(t->bases.size(), 1u);
		EXPECT_EQ(t->bases[0].type, types.FindType("Component"));
		EXPECT_FALSE(t->factory) << "scene classes are never made through the registry";
		qn::Type *p = type(pointer);
		ASSERT_TRUE(p && p->shared_ptr_accessor && p->factory);
		// The native name carries the qn namespace, which the registered name lacks: "sCamera" has
		// the native name "std::shared_ptr<qn::Camera>". Both lookups must lead to the same type
		// object, not to two equal ones.
		EXPECT_EQ(p->native_name, std::string("std::shared_ptr<qn::") + name + ">");
		EXPECT_EQ(types.FindType(p->native_name), p);
		EXPECT_EQ(p->shared_ptr_accessor->GetPointeeType(), t);
	}
	// This spelling has no namespace, so it is neither the registered name nor the native one.
	EXPECT_FALSE(types.FindType("std::shared_ptr<Light>")) << "only the s-form names the light pointer";
}

// A new object holds what its constructor gives; where that differs from the declared default,
// a document for a new object carries the value, and a document without it reads the default.
TEST_F(ComponentDeclarations, DefaultsAndConstructorValuesDiffer) {
	qn::Camera camera;
	EXPECT_FLOAT_EQ(camera.GetZNear(), 0.1f);
	EXPECT_FLOAT_EQ(camera.GetZFar(), 50000.f);
	// The declared defaults are 0.2 and 1000 while the constructor gives 0.1 and 50000, so both
	// planes are written. The other three camera fields start at their defaults and are left out.
	EXPECT_EQ(written(&camera, "Camera").top(), (std::set<std::string>{"ZNear", "ZFar"}));

	qn::Light light;
	EXPECT_EQ(written(&light, "Light").top(), (std::set<std::string>{"ShadowRange"}));

	for (const Form &form : kDocumentForms) {
		SCOPED_TRACE(form.name);
		// A camera whose far plane is the default leaves it out; reading it back gives 1000,
		// not a new camera's 50000. The near plane it wrote comes back as written.
		auto far_default = std::make_shared<qn::Camera>();
		far_default->SetZFar(1000.f);
		qn::Camera read;
		round_trip(form.format, far_default.get(), &read, "Camera");
		EXPECT_FLOAT_EQ(read.GetZFar(), 1000.f);
		EXPECT_FLOAT_EQ(read.GetZNear(), 0.1f);

		// A document holding none of their properties reads every declared default.
		auto writer = make_writer(form.format);
		// Puts an entry in the document that neither class declares, so it holds content but
		// nothing for the camera or the light.
		writer->WriteString("Name", "camera");
		auto reader = reopen(form.format, *writer);
		ASSERT_TRUE(reader);
		// A new camera starts at 0.1 and 50000, so the 0.2 and 1000 expected below can come only
		// from the declared defaults. The light is read from the same document through the same
		// reader.
		qn::Camera empty;
		qn::Light empty_light;
		qn::Deserialize(*reader, &empty, type("Camera"));
		qn::Deserialize(*reader, &empty_light, type("Light"));
		EXPECT_FLOAT_EQ(empty.GetZNear(), 0.2f);
		EXPECT_FLOAT_EQ(empty.GetZFar(), 1000.f);
		EXPECT_FLOAT_EQ(empty_light.shadow_range, 100.f);
	}
}

TEST_F(ComponentDeclarations, ALightAtItsDeclaredDefaultsWritesNoneOfItsProperties) {
	qn::Light light;
	// The shadow range is the one property in which a new light differs from its declared
	// defaults. Setting it to the declared 100 leaves the writer nothing to write.
	light.SetShadowRange(100.f);
	EXPECT_TRUE(written(&light, "Light").names.empty());

	light.SetModel(qn::Light::Spot);
	const NameRecorder spot = written(&light, "Light");
	// Compares the raw list, which also shows that no scope was entered and that the name was
	// written once.
	EXPECT_EQ(spot.names, std::vector<std::string>{"Model"});
	EXPECT_EQ(spot.strings.at("Model"), "Spot") << "enum values are written as their names";

	// The same through each form, and a name read back gives its number.
	for (const Form &form : kDocumentForms) {
		SCOPED_TRACE(form.name);
		auto writer = make_writer(form.format);
		// The document is written by hand here, so it can hold an enum name the writer would not
		// produce.
		writer->WriteString("Model", "Linear");
		writer->WriteString("Shadow", "shadowmap"); // not a value name: the default stays
		auto reader = reopen(form.format, *writer);
		ASSERT_TRUE(reader);
		qn::Light read;
		// Starts from a value that is neither the default nor the one in the document. Ending at
		// None shows that the unknown name led to the declared default and that the old value was
		// not left in place.
		read.SetShadow(qn::Light::ProjectionMap);
		qn::Deserialize(*reader, &read, type("Light"));
		EXPECT_EQ(read.model, qn::Light::Linear);
		EXPECT_EQ(read.shadow, qn::Light::None);
	}
}

TEST_F(ComponentDeclarations, FieldsWithoutDefaultsAreAlwaysWritten) {
	qn::Skybox skybox;
	// These three fields have no declared default to compare with, so even a new skybox writes
	// them. top() folds in whatever a value writes in a scope of its own.
	EXPECT_EQ(written(&skybox, "Skybox").top(), (std::set<std::string>{"Shader", "LayerA", "LayerB"}));

	qn::Terrain terrain;
	// The four Terrain rows marked false under has_default in the catalogue above; the other four
	// start at their defaults and stay out.
	const std::set<std::string> always{"Heightmap", "HeightmapResolution", "SurfaceShader", "Size"};
	EXPECT_EQ(written(&terrain, "Terrain").top(), always);
	// A value other than the default brings the field into the document, next to the four that are
	// there anyway.
	terrain.SetHeightmapBpp(8);
	std::set<std::string> with_bpp = always;
	with_bpp.insert("HeightmapBpp");
	EXPECT_EQ(written(&terrain, "Terrain").top(), with_bpp);
	EXPECT_EQ(get<qn::IntVector2>(&terrain, "Terrain", "HeightmapResolution"), qn::IntVector2(1024, 1024));
}

// The getter kinds: the light's range as stored, the decorator's settings from its renderable.
TEST_F(ComponentDeclarations, GettersReadTheStoredRangeAndTheDecoratorsRenderable) {
	qn::Light light;
	// A stored range of 0 stands for unlimited, and GetEffectiveRange turns it into 500000. The
	// reflected getter has to return the 0, or a document would hold the substitute as if it had
	// been chosen.
	EXPECT_FLOAT_EQ(light.GetEffectiveRange(), 500000.f);
	EXPECT_FLOAT_EQ(get<float>(&light, "Light", "Range"), 0.f) << "unlimited reads as the stored 0";
	set(&light, "Light", "Range", 12.f);
	EXPECT_FLOAT_EQ(light.range, 12.f);

	auto decorator = std::make_shared<qn::Decorator>();
	// The cast is unchecked and relies on the decorator's renderable being a DecoratorRenderable.
	// Writing its members directly, past the setters, shows that the reflected getters read this
	// object and not a copy in the decorator.
	auto &renderable = static_cast<qn::DecoratorRenderable &>(*decorator->GetRenderable());
	renderable.range = 42.f;
	renderable.decimate = false;
	renderable.decimate_range_start = 7.f;
	EXPECT_FLOAT_EQ(get<float>(decorator.get(), "Decorator", "Range"), 42.f);
	EXPECT_FALSE(get<bool>(decorator.get(), "Decorator", "Decimate"));
	EXPECT_FLOAT_EQ(get<float>(decorator.get(), "Decorator", "DecimateRangeStart"), 7.f);
	set(decorator.get(), "Decorator", "Range", 5.f);
	// The setter reaches the same object. The decorator has no commit queue here, so the value is
	// there at once.
	EXPECT_FLOAT_EQ(renderable.range, 5.f);
}

// In a scene a property waits for the commit; the decorator's data path, a plain member field,
// is written at once.
TEST_F(ComponentDeclarations, ADecoratorInASceneTakesItsDataPathAtOnceAndItsRangeAtTheCommit) {
	const auto scene_queue = std::make_shared<qn::call_queue_mt>();
	auto decorator = std::make_shared<qn::Decorator>();
	// Having a queue is enough for the setters to defer; no scene or node takes part.
	decorator->commit_queue = scene_queue;

	set(decorator.get(), "Decorator", "DataPath", std::string("decorators/grass.bin"));
	set(decorator.get(), "Decorator", "Range", 300.f);
	EXPECT_EQ(decorator->data_path, "decorators/grass.bin");
	// Still the value a new decorator has: the 300 is waiting in the queue.
	EXPECT_FLOAT_EQ(decorator->GetRange(), 1000.f);

	scene_queue->execute();
	EXPECT_FLOAT_EQ(decorator->GetRange(), 300.f);
}

// Every setter waits for the owner's commit while the component has an owner queue, and a
// component destroyed before the commit is not written.
TEST_F(ComponentDeclarations, SettersDeferInASceneAndSkipAComponentThatDied) {
	const auto scene_queue = std::make_shared<qn::call_queue_mt>();
	auto camera = std::make_shared<qn::Camera>();
	camera->SetZFar(10.f);
	EXPECT_FLOAT_EQ(camera->GetZFar(), 10.f) << "no owner: at once";

	camera->commit_queue = scene_queue;
	set(camera.get(), "Camera", "ZFar", 20.f);
	// One value goes in through reflection and one through the class's own setter, and both must
	// wait for the same queue.
	camera->SetIsOrthographic(true);
	EXPECT_FLOAT_EQ(camera->GetZFar(), 10.f);
	EXPECT_FALSE(camera->GetIsOrthographic());
	scene_queue->execute();
	EXPECT_FLOAT_EQ(camera->GetZFar(), 20.f);
	EXPECT_TRUE(camera->GetIsOrthographic());

	auto light = std::make_shared<qn::Light>();
	light->commit_queue = scene_queue;
	light->SetRange(3.f);
	light.reset();
	scene_queue->execute(); // must not touch the destroyed light (ASan)
}

// Every property of every core component, given a value that is not its default, comes back
// from each document form.
TEST_F(ComponentDeclarations, NonDefaultValuesRoundTripThroughEveryForm) {
	// One row per class. `make` builds both the object to be written and the one to be read into,
	// `fill` sets the values through reflection, and `check` runs on both objects, so it has to
	// hold before and after the document.
	struct Case {
		const char *class_name;
		std::function<std::shared_ptr<qn::Component>()> make;
		std::function<void(ComponentDeclarations &, void *)> fill;
		std::function<void(ComponentDeclarations &, const void *)> check;
	};
	// The parts of both values are exact in binary, so equality after a text form is not upset by
	// decimal rounding. The vector's three parts differ, with one negative and one fractional, so
	// swapped axes or a lost sign would show.
	const qn::Color red(1.f, 0.f, 0.f, 0.5f);
	const qn::Vector3 v(1.f, -2.f, 3.5f);
	const Case cases[] = {
		{"Environment", [] { return std::make_shared<qn::Environment>(); },
			[&](ComponentDeclarations &t, void *o) {
				for (const char *c : {"BackgroundColor", "AmbientColor", "FogColor"})
					t.set(o, "Environment", c, red);
				for (const char *f : {"TimeOfDay", "AmbientIntensity", "FogNear", "FogFar"})
					t.set(o, "Environment", f, 0.75f);
			},
			[&](ComponentDeclarations &t, const void *o) {
				for (const char *c : {"BackgroundColor", "AmbientColor", "FogColor"})
					EXPECT_EQ(t.get<qn::Color>(o, "Environment", c), red) << c;
				for (const char *f : {"TimeOfDay", "AmbientIntensity", "FogNear", "FogFar"})
					EXPECT_FLOAT_EQ(t.get<float>(o, "Environment", f), 0.75f) << f;
			}},
		{"Transform", [] { return std::make_shared<qn::Transform>(); },
			[&](ComponentDeclarations &t, void *o) {
				for (const char *f : {"Position", "Rotation", "Scale"})
					t.set(o, "Transform", f, v);
			},
			[&](ComponentDeclarations &t, const void *o) {
				for (const char *f : {"Position", "Rotation", "Scale"})
					EXPECT_EQ(t.get<qn::Vector3>(o, "Transform", f), v) << f;
			}},
		{"Camera", [] { return std::make_shared<qn::Camera>(); },
			[](ComponentDeclarations &t, void *o) {
				t.set(o, "Camera", "ZoomFactor", 2.f);
				t.set(o, "Camera", "ZNear", 0.5f);
				t.set(o, "Camera", "ZFar", 800.f);
				t.set(o, "Camera", "IsOrthographic", true);
				t.set(o, "Camera", "OrthographicSize", 4.f);
			},
			[](ComponentDeclarations &t, const void *o) {
				// Reads through the class's own getters where the values were set through
				// reflection, so a field declared with the wrong accessor can't agree with itself.
				const auto &c = *static_cast<const qn::Camera *>(o);
				EXPECT_EQ(std::vector<float>({c.GetZoomFactor(), c.GetZNear(), c.GetZFar(), c.GetOrthographicSize()}),
					std::vector<float>({2.f, 0.5f, 800.f, 4.f}));
				EXPECT_TRUE(t.get<bool>(o, "Camera", "IsOrthographic"));
			}},
		{"Light", [] { return std::make_shared<qn::Light>(); },
			[&](ComponentDeclarations &t, void *o) {
				// Passed as enumerators and not as ints or names, because set() hands over the
				// address and the field expects the enum type itself.
				t.set(o, "Light", "Model", qn::Light::Spot);
				t.set(o, "Light", "Shadow", qn::Light::ShadowMap);
				t.set(o, "Light", "ShadowCastAll", true);
				t.set(o, "Light", "ShadowDistribution", qn::Vector4(0.1f, 0.2f, 0.3f, 0.4f));
				// 0.375 is 3/8, which a float holds exactly. The nine fields share one value so
				// that a loop can cover them.
				for (const char *f : {"ShadowRange", "ShadowBias", "ZNear", "Range", "ClipDistance", "DiffuseIntensity",
						 "SpecularIntensity", "ConeAngle", "EdgeAngle"})
					t.set(o, "Light", f, 0.375f);
				for (const char *c : {"DiffuseColor", "SpecularColor", "ShadowColor"})
					t.set(o, "Light", c, red);
			},
			[&](ComponentDeclarations &t, const void *o) {
				const auto &l = *static_cast<const qn::Light *>(o);
				EXPECT_EQ(l.model, qn::Light::Spot);
				EXPECT_EQ(l.shadow, qn::Light::ShadowMap);
				EXPECT_TRUE(l.shadow_cast_all);
				EXPECT_EQ(l.shadow_distribution, qn::Vector4(0.1f, 0.2f, 0.3f, 0.4f));
				for (const char *f : {"ShadowRange", "ShadowBias", "ZNear", "Range", "ClipDistance", "DiffuseIntensity",
						 "SpecularIntensity", "ConeAngle", "EdgeAngle"})
					EXPECT_FLOAT_EQ(t.get<float>(o, "Light", f), 0.375f) << f;
				for (const char *c : {"DiffuseColor", "SpecularColor", "ShadowColor"})
					EXPECT_EQ(t.get<qn::Color>(o, "Light", c), red) << c;
			}},
		{"Instance", [] { return std::make_shared<qn::Instance>(); },
			[](ComponentDeclarations &t, void *o) { t.set(o, "Instance", "Path", std::string("scenes/tree.scn")); },
			[](ComponentDeclarations &t, const void *o) {
				EXPECT_EQ(t.get<std::string>(o, "Instance", "Path"), "scenes/tree.scn");
			}},
		{"Metadata", [] { return std::make_shared<qn::Metadata>(); },
			[](ComponentDeclarations &t, void *o) { t.set(o, "Metadata", "Data", std::string("{\"team\": 2}")); },
			[](ComponentDeclarations &t, const void *o) {
				// The text has quotes, braces and a colon in it, so a form that uses these
				// characters as syntax must still return it unchanged.
				EXPECT_EQ(t.get<std::string>(o, "Metadata", "Data"), "{\"team\": 2}");
			}},
		{"Terrain", [] { return std::make_shared<qn::Terrain>(); },
			[&](ComponentDeclarations &t, void *o) {
				t.set(o, "Terrain", "Heightmap", std::string("maps/h.raw"));
				// Width and height differ, so a form that swapped them would fail; the 1024 by
				// 1024 of a new terrain could not show that.
				t.set(o, "Terrain", "HeightmapResolution", qn::IntVector2(513, 257));
				// The suffix matters: the field is declared UnsignedInt, so V must be an unsigned
				// type.
				t.set(o, "Terrain", "HeightmapBpp", 8u);
				t.set(o, "Terrain", "SurfaceShader", std::string("shaders/ground.isl"));
				t.set(o, "Terrain", "Size", v);
				t.set(o, "Terrain", "SubdivisionThreshold", 4);
				t.set(o, "Terrain", "MaxRecursion", 9);
				t.set(o, "Terrain", "MinPrecision", 0.25f);
			},
			[&](ComponentDeclarations &t, const void *o) {
				const auto &r = *static_cast<const qn::Terrain *>(o);
				EXPECT_EQ(r.GetHeightmap(), "maps/h.raw");
				EXPECT_EQ(r.GetHeightmapResolution(), qn::IntVector2(513, 257));
				EXPECT_EQ(r.GetHeightmapBpp(), 8u);
				EXPECT_EQ(r.GetSurfaceShader(), "shaders/ground.isl");
				EXPECT_EQ(r.GetSize(), v);
				EXPECT_EQ(t.get<int>(o, "Terrain", "SubdivisionThreshold"), 4);
				EXPECT_EQ(r.GetMaxRecursion(), 9);
				EXPECT_FLOAT_EQ(r.GetMinPrecision(), 0.25f);
			}},
		{"Decorator", [] { return std::make_shared<qn::Decorator>(); },
			[](ComponentDeclarations &t, void *o) {
				t.set(o, "Decorator", "Range", 64.f);
				t.set(o, "Decorator", "Decimate", false);
				t.set(o, "Decorator", "DecimateRangeStart", 32.f);
				t.set(o, "Decorator", "DataPath", std::string("grass.bin"));
			},
			[](ComponentDeclarations &, const void *o) {
				// The first three values live in the decorator's renderable and the path in the
				// decorator itself, so this row covers both kinds of storage.
				const auto &d = *static_cast<const qn::Decorator *>(o);
				EXPECT_FLOAT_EQ(d.GetRange(), 64.f);
				EXPECT_FALSE(d.GetDecimate());
				EXPECT_FLOAT_EQ(d.GetDecimateRangeStart(), 32.f);
				EXPECT_EQ(d.data_path, "grass.bin");
			}},
	};
	for (const Form &form : kDocumentForms)
		for (const Case &c : cases) {
			// All rows share the same few failing lines, so the trace has to say which form and
			// which class was running.
			SCOPED_TRACE(std::string(form.name) + " " + c.class_name);
			const auto original = c.make();
			c.fill(*this, original.get());
			c.check(*this, original.get()); // the setters took the values
			// A new object, still holding its constructor's values, so a property the document
			// lost can't pass by way of the original.
			const auto read = c.make();
			round_trip(form.format, original.get(), read.get(), c.class_name);
			c.check(*this, read.get());
		}
}

} // namespace
