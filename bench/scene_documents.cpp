// Writing and reading 1,000 scene components (lights, cameras, transforms, rigid bodies and
// bloom effects, every one with values away from its defaults) as one document: through the
// generic writer and reader and the components' declarations, beside the same values written
// and parsed by hand with raw RapidJSON; and the same round trip through the binary form, in
// components per millisecond.

#include "reflection/binary_document.h"
#include "reflection/detail/rapidjson.h"
#include "reflection/json_document.h"
#include "reflection/serialization.h"
#include "scene/components/bloom_post_process.h"
#include "scene/components/camera.h"
#include "scene/components/light.h"
#include "scene/components/transform.h"
#include "scene/physics/rigid_body.h"
#include "tests/support/scene_types.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times whole save-and-load round trips, so one iteration pays for writing, loading and building a
// fresh set of components. Setup makes the input once and checks that it survives a JSON round
// trip, and the benchmarks report an error if it does not. RoundTrip drives the engine path for
// both document forms through WriteComponents and ReadComponents, while the RapidJSON benchmark
// goes through HandWrite, a parse and HandRead. The index ties it together: i % kKinds picks a
// component's class, scope name and type, so the tables and the switch must keep one order.
constexpr int kComponents = 1000;
// Must equal the number of cases in MakeComponent and of names in kKindNames. With 1,000
// components this gives 200 of each kind.
constexpr int kKinds = 5;

// Values that differ from component to component and from every declared default.
float Varied(int i, float base) { return base + 0.001f * float(i % 97); }

// The varied fields differ along the list: component 100 is a light (100 % 5 = 0) whose shadow
// range is 40 + 0.001 * (100 % 97) = 40.003. Values away from the defaults matter, because a field
// lost in reading then shows up as a changed document in ReadsBackWhole.
std::shared_ptr<qn::Component> MakeComponent(int i) {
	switch (i % kKinds) {
	case 0: {
		auto light = std::make_shared<qn::Light>();
		// HandWrite writes the names of this model and shadow mode as literals, so changing either
		// one here means changing the strings there too.
		light->SetModel(qn::Light::Spot);
		light->SetShadow(qn::Light::ShadowMap);
		light->SetShadowCastAll(true);
		light->SetShadowRange(Varied(i, 40.f));
		light->SetShadowBias(0.02f);
		light->SetShadowDistribution(qn::Vector4(0.1f, 0.2f, 0.3f, 0.4f));
		light->SetZNear(0.05f);
		light->SetRange(Varied(i, 12.f));
		light->SetClipDistance(300.f);
		light->SetDiffuseColor(qn::Color(Varied(i, 0.5f), 0.9f, 0.8f, 0.7f));
		light->SetSpecularColor(qn::Color(0.3f, 0.4f, 0.5f, 0.6f));
		light->SetShadowColor(qn::Color(0.1f, 0.1f, 0.2f, 0.9f));
		light->SetDiffuseIntensity(2.f);
		light->SetSpecularIntensity(0.5f);
		light->SetConeAngle(Varied(i, 0.6f));
		light->SetEdgeAngle(0.2f);
		return light;
	}
	case 1: {
		auto camera = std::make_shared<qn::Camera>();
		camera->SetZoomFactor(Varied(i, 2.f));
		camera->SetZNear(0.5f);
		camera->SetZFar(Varied(i, 800.f));
		camera->SetIsOrthographic(true);
		camera->SetOrthographicSize(5.f);
		return camera;
	}
	case 2: {
		auto transform = std::make_shared<qn::Transform>();
		transform->SetPosition(qn::Vector3(Varied(i, 1.f), 2.f, Varied(i, -3.f)));
		transform->SetRotation(qn::Vector3(0.1f, Varied(i, 0.2f), 0.3f));
		transform->SetScale(qn::Vector3(2.f, 2.f, Varied(i, 2.f)));
		return transform;
	}
	case 3: {
		auto body = std::make_shared<qn::RigidBody>();
		body->SetAxisLock(5);
		body->SetStaticFriction(Varied(i, 0.7f));
		body->SetDynamicFriction(0.6f);
		body->SetRestitution(0.25f);
		body->SetLinearDamping(Varied(i, 0.1f));
		body->SetAngularDamping(0.2f);
		body->SetCollisionLayer(3);
		return body;
	}
	// Reached for i % kKinds == 4, the last kind. Being the default, it would also take any kind
	// added without a case of its own.
	default: {
		auto bloom = std::make_shared<qn::BloomPostProcess>();
		bloom->SetThreshold(Varied(i, 0.8f));
		bloom->SetSmoothness(0.3f);
		bloom->SetBlur(0.5f);
		bloom->SetRadius(Varied(i, 1.5f));
		bloom->SetIntensity(0.7f);
		bloom->SetQuality(1);
		return bloom;
	}
	}
}

// Indexed by i % kKinds, so the order must follow the cases of MakeComponent. The same strings are
// the scope names in the documents, the names looked up in the registry and the names NewComponent
// compares against.
const char *const kKindNames[kKinds] = {"Light", "Camera", "Transform", "RigidBody", "BloomPostProcess"};

// Both reading paths build their components here, so they pay the same allocation and name
// comparisons. A name outside kKindNames gives an empty pointer.
std::shared_ptr<qn::Component> NewComponent(const std::string &kind) {
	if (kind == "Light")
		return std::make_shared<qn::Light>();
	if (kind == "Camera")
		return std::make_shared<qn::Camera>();
	if (kind == "Transform")
		return std::make_shared<qn::Transform>();
	if (kind == "RigidBody")
		return std::make_shared<qn::RigidBody>();
	if (kind == "BloomPostProcess")
		return std::make_shared<qn::BloomPostProcess>();
	return {};
}

// The declared types, the components and the types each is written with, made once.
struct Setup {
	// The order matters: the types must be registered before they are looked up, and the check at
	// the end uses the types and the components alike.
	Setup() {
		// The global points into this object, so Setup must stay where it was built; a copy would
		// leave the global on the first one's registry.
		qn::g_type_registry = &registry;
		qn_test::RegisterSceneTypes(registry);
		component_type = registry.GetType("Component");
		for (int k = 0; k < kKinds; ++k)
			kind_types[k] = registry.GetType(kKindNames[k]);
		for (int i = 0; i < kComponents; ++i)
			components.push_back(MakeComponent(i));
		// Works on this object directly. Going through setup() here would re-enter the
		// initialization of its static while that is still running, which the language leaves
		// undefined.
		whole = ReadsBackWhole();
	}
	// What the components read back from their document writes the same document again.
	bool ReadsBackWhole() const;
	bool whole = false;
	// Finds the type by scope name, for reading, where the position in the list is not relied on.
	// Writing indexes kind_types directly. An unknown name gives null, and ReadComponents skips
	// that scope.
	qn::Type *TypeOf(const std::string &kind) const {
		for (int k = 0; k < kKinds; ++k)
			if (kind == kKindNames[k])
				return kind_types[k];
		return nullptr;
	}

	qn::TypeRegistry registry;
	qn::Type *component_type = nullptr;
	qn::Type *kind_types[kKinds] = {};
	std::vector<std::shared_ptr<qn::Component>> components;
};

// Built on the first call, which each benchmark makes before its timed loop, so registration,
// construction and the check stay out of the measured time. Later calls share the same instance.
Setup &setup() {
	static Setup instance;
	return instance;
}

// --- through the engine's declarations ---

bool WriteComponents(qn::DocumentWriter &writer, const Setup &s,
	const std::vector<std::shared_ptr<qn::Component>> &components) {
	// Walks kComponents entries, not components.size(), and takes each one's kind from its
	// position. The list must therefore hold at least that many, in the order MakeComponent
	// produced.
	bool ok = true;
	for (int i = 0; i < kComponents; ++i) {
		const qn::Component &component = *components[size_t(i)];
		qn::Type *type = s.kind_types[i % kKinds];
		writer.EnterScope(kKindNames[i % kKinds]);
		// DownCast turns the Component pointer into one to the concrete class that the type
		// describes. Serialize stands left of && so that it still runs after an earlier failure:
		// one bad component makes the result false but does not cut the document short.
		ok = qn::Serialize(writer, type->DownCast(const_cast<qn::Component *>(&component), s.component_type), type) && ok;
		writer.ExitScope();
	}
	return ok;
}

// Returns how many components were built, in document order. Skipped scopes lower the count, which
// is how the callers notice them.
size_t ReadComponents(qn::DocumentReader &reader, const Setup &s, std::vector<std::shared_ptr<qn::Component>> &out) {
	out.clear();
	// Steps from sibling to sibling because scope names repeat: 200 scopes are called "Light", and
	// a lookup by name could not tell them apart.
	for (bool scope = reader.EnterFirstChildScope(); scope; scope = reader.EnterNextSiblingScope()) {
		const std::string kind = reader.GetScopeName();
		std::shared_ptr<qn::Component> component = NewComponent(kind);
		qn::Type *type = s.TypeOf(kind);
		if (!component || !type)
			continue;
		// The result is not the test: a rigid body's "IsSleeping" is never written, and reading
		// reports the missing field. Setup checks once that the components come back whole.
		qn::Deserialize(reader, type->DownCast(component.get(), s.component_type), type);
		out.push_back(std::move(component));
	}
	return out.size();
}

bool Setup::ReadsBackWhole() const {
	qn::JSONDocumentWriter first;
	WriteComponents(first, *this, components);
	const std::string text = first.ToString();
	qn::JSONDocumentReader reader;
	std::vector<std::shared_ptr<qn::Component>> read;
	// The count has to be checked before the second write, since WriteComponents indexes a full
	// kComponents entries.
	if (!reader.LoadFromString(text) || ReadComponents(reader, *this, read) != components.size())
		return false;
	qn::JSONDocumentWriter second;
	WriteComponents(second, *this, read);
	// Comparing texts needs no equality operator on the components. A field that is written but
	// not restored falls back to another value and changes the second text; a field that is never
	// written is absent from both and goes unnoticed.
	return second.ToString() == text;
}

// A document form: its writer and reader, and how the reader loads what the writer made (the
// bytes stay in `storage` while the reader reads).
struct JsonForm {
	using Writer = qn::JSONDocumentWriter;
	using Reader = qn::JSONDocumentReader;
	static bool Reopen(const Writer &writer, Reader &reader, std::string &storage) {
		storage = writer.ToString();
		return reader.LoadFromString(storage);
	}
};
struct NbinForm {
	using Writer = qn::BinaryDocumentWriter;
	using Reader = qn::BinaryDocumentReader;
	static bool Reopen(const Writer &writer, Reader &reader, std::string &storage) {
		// The byte vector dies when this function returns, while the reader is still to be walked
		// by ReadComponents, so the bytes move into the caller's storage first. That copy is part
		// of the measured time.
		const std::vector<char> bytes = writer.ToBytes();
		storage.assign(bytes.begin(), bytes.end());
		return reader.LoadFromMemory(storage.data(), storage.size());
	}
};

// The writer and reader are constructed anew in each iteration, so their setup and teardown count
// as part of the round trip.
template <typename Form> void RoundTrip(benchmark::State &state) {
	const Setup &s = setup();
	// An error set before the loop makes the range-for run no iterations.
	if (!s.whole)
		state.SkipWithError("the components do not come back whole from their document");
	// Lives across iterations, so its capacity is reused. ReadComponents clears it first, which
	// puts the destruction of the previous iteration's components inside the timed loop.
	std::vector<std::shared_ptr<qn::Component>> read;
	// Declared outside the loop and so outlives each reader that is loaded from it.
	std::string storage;
	for (auto _ : state) {
		typename Form::Writer writer;
		if (!WriteComponents(writer, s, s.components))
			state.SkipWithError("a component was not written");
		typename Form::Reader reader;
		// The || keeps the order: the reader is walked only after it has loaded, and a short count
		// is an error just like a failed load.
		if (!Form::Reopen(writer, reader, storage) || ReadComponents(reader, s, read) != size_t(kComponents))
			state.SkipWithError("the components did not read back");
		benchmark::DoNotOptimize(read.data());
	}
	// Components per millisecond: items per second over 1000.
	state.SetItemsProcessed(state.iterations() * kComponents);
}

void BM_SceneComponentsJson_Quenor(benchmark::State &state) { RoundTrip<JsonForm>(state); }
void BM_SceneComponentsNbin_Quenor(benchmark::State &state) { RoundTrip<NbinForm>(state); }

// --- by hand with RapidJSON: the same scopes, names and values ---

using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// Widening to double is exact, so 0.1f is written as about 0.10000000149 and not as 0.1. The
// longer digits let ReadFloat narrow back to the very same float.
void Float(JsonWriter &w, const char *name, float value) {
	w.Key(name);
	w.Double(double(value));
}
// Keys go out in alphabetical order, as do the fields in HandWrite. Reading looks them up by name,
// so the order shapes only the text.
void Colour(JsonWriter &w, const char *name, const qn::Color &c) {
	w.Key(name);
	w.StartObject();
	Float(w, "a", c.a);
	Float(w, "b", c.b);
	Float(w, "g", c.g);
	Float(w, "r", c.r);
	w.EndObject();
}
void Vector3(JsonWriter &w, const char *name, const qn::Vector3 &v) {
	w.Key(name);
	w.StartObject();
	Float(w, "x", v.x);
	Float(w, "y", v.y);
	Float(w, "z", v.z);
	w.EndObject();
}

// Writes only the members; the caller opens and closes the object around them. The class is found
// by trying the casts in turn, so a light matches at once and a bloom effect after four misses.
// Each key must match the string HandRead looks up.
void HandWrite(JsonWriter &w, const qn::Component &component) {
	if (auto *light = dynamic_cast<const qn::Light *>(&component)) {
		w.Key("ClipDistance");
		w.Double(light->clip_distance);
		Float(w, "ConeAngle", light->cone_angle);
		Colour(w, "DiffuseColor", light->diffuse_color);
		Float(w, "DiffuseIntensity", light->diffuse_intensity);
		Float(w, "EdgeAngle", light->edge_angle);
		w.Key("Model");
		w.String("Spot");
		Float(w, "Range", light->GetRange());
		w.Key("Shadow");
		w.String("ShadowMap");
		Float(w, "ShadowBias", light->shadow_bias);
		w.Key("ShadowCastAll");
		w.Bool(light->shadow_cast_all);
		Colour(w, "ShadowColor", light->shadow_color);
		w.Key("ShadowDistribution");
		w.StartObject();
		Float(w, "w", light->shadow_distribution.w);
		Float(w, "x", light->shadow_distribution.x);
		Float(w, "y", light->shadow_distribution.y);
		Float(w, "z", light->shadow_distribution.z);
		w.EndObject();
		Float(w, "ShadowRange", light->shadow_range);
		Colour(w, "SpecularColor", light->specular_color);
		Float(w, "SpecularIntensity", light->specular_intensity);
		Float(w, "ZNear", light->z_near);
	} else if (auto *camera = dynamic_cast<const qn::Camera *>(&component)) {
		w.Key("IsOrthographic");
		w.Bool(camera->GetIsOrthographic());
		Float(w, "OrthographicSize", camera->GetOrthographicSize());
		Float(w, "ZFar", camera->GetZFar());
		Float(w, "ZNear", camera->GetZNear());
		Float(w, "ZoomFactor", camera->GetZoomFactor());
	} else if (auto *transform = dynamic_cast<const qn::Transform *>(&component)) {
		Vector3(w, "Position", transform->GetPosition());
		Vector3(w, "Rotation", transform->GetRotation());
		Vector3(w, "Scale", transform->GetScale());
	} else if (auto *body = dynamic_cast<const qn::RigidBody *>(&component)) {
		Float(w, "AngularDamping", body->GetAngularDamping());
		w.Key("AxisLock");
		w.Int(body->GetAxisLock());
		w.Key("CollisionLayer");
		w.Int(body->GetCollisionLayer());
		Float(w, "DynamicFriction", body->GetDynamicFriction());
		Float(w, "LinearDamping", body->GetLinearDamping());
		Float(w, "Restitution", body->GetRestitution());
		Float(w, "StaticFriction", body->GetStaticFriction());
	} else if (auto *bloom = dynamic_cast<const qn::BloomPostProcess *>(&component)) {
		Float(w, "Blur", bloom->GetBlur());
		Float(w, "Intensity", bloom->GetIntensity());
		w.Key("Quality");
		w.Int(bloom->GetQuality());
		Float(w, "Radius", bloom->GetRadius());
		Float(w, "Smoothness", bloom->GetSmoothness());
		Float(w, "Threshold", bloom->GetThreshold());
	}
}

// Takes any JSON number, so an integer 2 reads as 2.0f. A missing member or another JSON type
// gives the fallback. FindMember by default compares names from the first member on, so a light's
// "ZNear" is found after passing 15 others.
float ReadFloat(const rapidjson::Value &scope, const char *name, float fallback) {
	auto m = scope.FindMember(name);
	return m != scope.MemberEnd() && m->value.IsNumber() ? float(m->value.GetDouble()) : fallback;
}
// Stricter than ReadFloat: 5.0 or a value outside 32 signed bits is not an int to RapidJSON and
// gives the fallback.
int32_t ReadInt(const rapidjson::Value &scope, const char *name, int32_t fallback) {
	auto m = scope.FindMember(name);
	return m != scope.MemberEnd() && m->value.IsInt() ? m->value.GetInt() : fallback;
}
bool ReadBool(const rapidjson::Value &scope, const char *name, bool fallback) {
	auto m = scope.FindMember(name);
	return m != scope.MemberEnd() && m->value.IsBool() ? m->value.GetBool() : fallback;
}
// A missing or non-string member counts as no match, so HandRead then picks the alternative, Point
// or None.
bool StringIs(const rapidjson::Value &scope, const char *name, const char *text) {
	auto m = scope.FindMember(name);
	return m != scope.MemberEnd() && m->value.IsString() && std::strcmp(m->value.GetString(), text) == 0;
}
// Falls back at two levels: the whole colour if the member is missing or not an object, else
// channel by channel. With a white fallback, an object holding only r = 0.5 gives (0.5, 1, 1, 1).
qn::Color ReadColour(const rapidjson::Value &scope, const char *name, const qn::Color &fallback) {
	auto m = scope.FindMember(name);
	if (m == scope.MemberEnd() || !m->value.IsObject())
		return fallback;
	const rapidjson::Value &c = m->value;
	return qn::Color(ReadFloat(c, "r", fallback.r), ReadFloat(c, "g", fallback.g), ReadFloat(c, "b", fallback.b),
		ReadFloat(c, "a", fallback.a));
}
qn::Vector3 ReadVector3(const rapidjson::Value &scope, const char *name, const qn::Vector3 &fallback) {
	auto m = scope.FindMember(name);
	if (m == scope.MemberEnd() || !m->value.IsObject())
		return fallback;
	const rapidjson::Value &v = m->value;
	return qn::Vector3(ReadFloat(v, "x", fallback.x), ReadFloat(v, "y", fallback.y), ReadFloat(v, "z", fallback.z));
}

// HandWrite writes every field read here, so the fallbacks do not come into play in this
// benchmark; they cover documents with fields left out. An unknown kind fails every cast and
// returns the empty pointer.
std::shared_ptr<qn::Component> HandRead(const std::string &kind, const rapidjson::Value &v) {
	std::shared_ptr<qn::Component> component = NewComponent(kind);
	if (auto *light = dynamic_cast<qn::Light *>(component.get())) {
		light->SetClipDistance(ReadFloat(v, "ClipDistance", 250.f));
		light->SetConeAngle(ReadFloat(v, "ConeAngle", 0.52359879f));
		light->SetDiffuseColor(ReadColour(v, "DiffuseColor", qn::Color(1.f, 1.f, 1.f, 1.f)));
		light->SetDiffuseIntensity(ReadFloat(v, "DiffuseIntensity", 1.f));
		light->SetEdgeAngle(ReadFloat(v, "EdgeAngle", 0.17453294f));
		light->SetModel(StringIs(v, "Model", "Spot") ? qn::Light::Spot : qn::Light::Point);
		light->SetRange(ReadFloat(v, "Range", 0.f));
		light->SetShadow(StringIs(v, "Shadow", "ShadowMap") ? qn::Light::ShadowMap : qn::Light::None);
		light->SetShadowBias(ReadFloat(v, "ShadowBias", 0.01f));
		light->SetShadowCastAll(ReadBool(v, "ShadowCastAll", false));
		light->SetShadowColor(ReadColour(v, "ShadowColor", qn::Color(0.f, 0.f, 0.f, 1.f)));
		// Without this object the light keeps the distribution it was constructed with; inside it,
		// each missing component becomes 0.25.
		auto d = v.FindMember("ShadowDistribution");
		if (d != v.MemberEnd() && d->value.IsObject())
			light->SetShadowDistribution(qn::Vector4(ReadFloat(d->value, "x", 0.25f), ReadFloat(d->value, "y", 0.25f),
				ReadFloat(d->value, "z", 0.25f), ReadFloat(d->value, "w", 0.25f)));
		light->SetShadowRange(ReadFloat(v, "ShadowRange", 100.f));
		light->SetSpecularColor(ReadColour(v, "SpecularColor", qn::Color(0.f, 0.f, 0.f, 1.f)));
		light->SetSpecularIntensity(ReadFloat(v, "SpecularIntensity", 0.f));
		light->SetZNear(ReadFloat(v, "ZNear", 0.01f));
	} else if (auto *camera = dynamic_cast<qn::Camera *>(component.get())) {
		camera->SetIsOrthographic(ReadBool(v, "IsOrthographic", false));
		camera->SetOrthographicSize(ReadFloat(v, "OrthographicSize", 1.f));
		camera->SetZFar(ReadFloat(v, "ZFar", 1000.f));
		camera->SetZNear(ReadFloat(v, "ZNear", 0.2f));
		camera->SetZoomFactor(ReadFloat(v, "ZoomFactor", 3.2f));
	} else if (auto *transform = dynamic_cast<qn::Transform *>(component.get())) {
		transform->SetPosition(ReadVector3(v, "Position", qn::Vector3(0.f, 0.f, 0.f)));
		transform->SetRotation(ReadVector3(v, "Rotation", qn::Vector3(0.f, 0.f, 0.f)));
		transform->SetScale(ReadVector3(v, "Scale", qn::Vector3(1.f, 1.f, 1.f)));
	} else if (auto *body = dynamic_cast<qn::RigidBody *>(component.get())) {
		body->SetAngularDamping(ReadFloat(v, "AngularDamping", 0.f));
		body->SetAxisLock(ReadInt(v, "AxisLock", 0));
		body->SetCollisionLayer(ReadInt(v, "CollisionLayer", 0));
		body->SetDynamicFriction(ReadFloat(v, "DynamicFriction", 0.5f));
		body->SetLinearDamping(ReadFloat(v, "LinearDamping", 0.f));
		body->SetRestitution(ReadFloat(v, "Restitution", 0.f));
		body->SetStaticFriction(ReadFloat(v, "StaticFriction", 0.5f));
	} else if (auto *bloom = dynamic_cast<qn::BloomPostProcess *>(component.get())) {
		bloom->SetBlur(ReadFloat(v, "Blur", 1.f));
		bloom->SetIntensity(ReadFloat(v, "Intensity", 1.f));
		bloom->SetQuality(ReadInt(v, "Quality", 2));
		bloom->SetRadius(ReadFloat(v, "Radius", 1.f));
		bloom->SetSmoothness(ReadFloat(v, "Smoothness", 0.5f));
		bloom->SetThreshold(ReadFloat(v, "Threshold", 1.f));
	}
	return component;
}

void BM_SceneComponentsJson_RapidJson(benchmark::State &state) {
	const Setup &s = setup();
	if (!s.whole)
		state.SkipWithError("the components do not come back whole from their document");
	std::vector<std::shared_ptr<qn::Component>> read;
	for (auto _ : state) {
		rapidjson::StringBuffer buffer;
		JsonWriter writer(buffer);
		// One tab per level. The whitespace is both written and parsed again, so it counts in the
		// time.
		writer.SetIndent('\t', 1);
		writer.StartObject();
		for (int i = 0; i < kComponents; ++i) {
			// The keys repeat within one object. RapidJSON keeps duplicate members in order, so
			// the loop over the members below meets all 1,000, where FindMember would return only
			// the first of each kind.
			writer.Key(kKindNames[i % kKinds]);
			writer.StartObject();
			HandWrite(writer, *s.components[size_t(i)]);
			writer.EndObject();
		}
		writer.EndObject();
		// Copies the text out of the buffer, as the engine path also holds its text in a string
		// before loading. Parse does not modify it, unlike an in-situ parse.
		const std::string text(buffer.GetString(), buffer.GetSize());
		rapidjson::Document document;
		document.Parse(text.c_str(), text.size());
		read.clear();
		// After a parse error the list stays empty, so the size check below reports it.
		if (!document.HasParseError() && document.IsObject())
			for (auto m = document.MemberBegin(); m != document.MemberEnd(); ++m)
				if (m->value.IsObject())
					read.push_back(HandRead(std::string(m->name.GetString(), m->name.GetStringLength()), m->value));
		if (read.size() != size_t(kComponents))
			state.SkipWithError("the components did not parse back");
		benchmark::DoNotOptimize(read.data());
	}
	state.SetItemsProcessed(state.iterations() * kComponents);
}

} // namespace

// No Arg, since the count is fixed: the printed time covers all 1,000 components. An iteration of
// 5,000 microseconds, for example, would be 5 per component, or 200 components per millisecond.
BENCHMARK(BM_SceneComponentsJson_Quenor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneComponentsJson_RapidJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneComponentsNbin_Quenor)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
