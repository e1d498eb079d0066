/*
 * Checks the math types twice over: as entries in a type registry, and as members of an object
 * that is written and read in each document form. The fixture declares the types in a registry of
 * its own and swaps it in for the global one. The round-trip tests take an object from the sample
 * helpers, serialize it with a writer of the form, reopen what was written as a reader and
 * deserialize that into a second object. Byte buffers are compared just for the binary form, since
 * their serializer writes nothing to the others.
 */
#include "tests/reflection/math_sample.h"

#include "tests/support/document_round_trip.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

using qn_test::MathSample;
using qn_test::SampleInner;

class MathTypesTest : public ::testing::Test {
protected:
	// Runs before each test on a new registry, so a test may declare types again without affecting
	// the next one.
	void SetUp() override { sample = qn_test::DeclareMathSample(registry); }

	// Declared ahead of registry_swap, which is given its address. Members are destroyed in
	// reverse order, so the registry outlives the swap.
	qn::TypeRegistry registry;
	const qn_test::ScopedGlobal<qn::TypeRegistry *> registry_swap{qn::g_type_registry, &registry};
	qn::Type *sample = nullptr;
};

TEST_F(MathTypesTest, DeclaredNamesAliasesAndSizes) {
	// The sizes follow from 4-byte floats: OBB is a position of 12, a scale of 12 and a 3 x 3
	// matrix of 36, together 60. Matrix4 takes 48 bytes for 12 floats and Matrix44 64 for 16,
	// which matches their field counts checked below.
	const struct {
		const char *name, *native;
		int32_t size;
	} types[] = {
		{"Color", "qn::Color", 16},        {"Vector2", "qn::tVector2<float>", 8}, {"IntVector2", "qn::tVector2<int>", 8},
		{"Vector3", "qn::Vector3", 12},    {"Vector4", "qn::Vector4", 16},        {"Matrix3", "qn::Matrix3", 36},
		{"Matrix4", "qn::Matrix4", 48},    {"Matrix44", "qn::Matrix44", 64},      {"Quaternion", "qn::Quaternion", 16},
		{"MinMax", "qn::MinMax", 24},      {"OBB", "qn::OBB", 60},                {"RotationOrder", "qn::RotationOrder", 1},
		{"Axis", "qn::Axis", 1},
	};
	for (const auto &t : types) {
		qn::Type *type = registry.FindType(t.name);
		ASSERT_NE(type, nullptr) << t.name;
		// The native name is a second key to the same Type object, so comparing pointers is
		// enough.
		EXPECT_EQ(registry.FindType(t.native), type) << t.name;
		EXPECT_EQ(type->native_name, t.native);
		EXPECT_EQ(type->size, t.size) << t.name;
		EXPECT_NE(type->factory, nullptr) << t.name;
	}
	for (const char *name : {"BinaryData", "ColorVector", "Vector2Vector", "IntVector2Vector", "Vector3Vector",
	                         "Vector4Vector", "Matrix3Vector", "Matrix4Vector", "Matrix44Vector", "QuaternionVector"}) {
		qn::Type *type = registry.FindType(name);
		ASSERT_NE(type, nullptr) << name;
		// These types carry their declared name as native name too. That is why a search for
		// "qn::BinaryData" finds nothing below.
		EXPECT_EQ(type->native_name, name);
		EXPECT_NE(type->factory, nullptr);
	}
	EXPECT_EQ(registry.FindType("qn::BinaryData"), nullptr);
	EXPECT_EQ(registry.FindType("MinMaxVector"), nullptr);
	// The container refers to the registered element type itself, not to a description of its own.
	EXPECT_EQ(registry.FindType("Vector3Vector")->container_factory->element_type, registry.FindType("Vector3"));

	// Fields walk in name order; defaults where declared.
	std::vector<std::string> color_fields;
	for (const auto &[name, field] : registry.FindType("Color")->fields)
		color_fields.push_back(name);
	EXPECT_EQ(color_fields, (std::vector<std::string>{"a", "b", "g", "r"}));
	EXPECT_EQ(registry.FindType("Matrix4")->fields.size(), 12u);
	EXPECT_EQ(registry.FindType("Matrix44")->fields.size(), 16u);
	EXPECT_EQ(registry.FindType("Matrix3")->FindField("m22")->value_type, registry.FindType("Float"));
	// Names are counted here, not numbers: 4 has both "YXZ" and "Default".
	EXPECT_EQ(registry.FindType("RotationOrder")->enum_values.size(), 8u);
	EXPECT_EQ(registry.FindType("Axis")->enum_values.at("AxisLast"), 6);
}

TEST_F(MathTypesTest, FactoriesGiveTheDocumentedStart) {
	// A TypeValue given just a type holds a newly made object of it, so the checks below see the
	// start value of each type.
	auto make = [&](const char *name) { return qn::TypeValue(registry.FindType(name)); };
	EXPECT_EQ(*make("Quaternion").Get<qn::Quaternion>(), qn::Quaternion(0, 0, 0, 1));
	EXPECT_EQ(*make("MinMax").Get<qn::MinMax>(), qn::MinMax(qn::Vector3(0, 0, 0), qn::Vector3(0, 0, 0)));
	EXPECT_EQ(make("BinaryData").Get<qn::BinaryData>()->size, 0u);
	EXPECT_TRUE(make("Matrix4Vector").Get<std::vector<qn::Matrix4>>()->empty());

	std::vector<qn::Quaternion> quaternions;
	// MakeWriteInterface returns a raw pointer that the caller has to delete, hence the
	// unique_ptr.
	std::unique_ptr<qn::ContainerWriteInterface> write(
	    registry.FindType("QuaternionVector")->container_factory->MakeWriteInterface(&quaternions));
	// Elements added by growing must start like single objects do. For a quaternion that is the
	// identity (0, 0, 0, 1), not four zeros.
	write->Resize(3);
	EXPECT_EQ(quaternions, std::vector<qn::Quaternion>(3, qn::Quaternion(0, 0, 0, 1)));
	std::vector<qn::Vector3> vectors;
	std::unique_ptr<qn::ContainerWriteInterface> write3(
	    registry.FindType("Vector3Vector")->container_factory->MakeWriteInterface(&vectors));
	write3->Resize(2);
	EXPECT_EQ(vectors, std::vector<qn::Vector3>(2, qn::Vector3(0, 0, 0)));

	qn::BinaryData bytes(std::vector<uint8_t>{1, 2, 3});
	qn::TypeValue copy(registry.FindType("BinaryData"), &bytes);
	EXPECT_EQ(copy.Get<qn::BinaryData>()->ToVector(), bytes.ToVector());
	// Copies the buffer onto itself. A copy that released the target's bytes before reading the
	// source would lose them here.
	registry.FindType("BinaryData")->factory->Copy(copy.data, copy.data);
	EXPECT_EQ(copy.Get<qn::BinaryData>()->ToVector(), bytes.ToVector());
}

TEST_F(MathTypesTest, NormalizedAndMatrixComparison) {
	qn::TypeMethod *normalized = registry.FindType("Vector3")->FindMethod("Normalized");
	ASSERT_NE(normalized, nullptr);
	EXPECT_EQ(normalized->GetReturnType(), registry.FindType("Vector3"));
	// {0, 3, 4} has length 5, which gives 0.6 and 0.8. The zero vector has no direction and must
	// come back as zero, where a plain division by its length would give NaN.
	const struct {
		qn::Vector3 in, out;
	} cases[] = {{{0, 3, 4}, {0, 0.6f, 0.8f}}, {{0, 0, 0}, {0, 0, 0}}};
	for (const auto &c : cases) {
		qn::Vector3 v = c.in;
		qn::TypeValue result;
		// The method takes no arguments, so the count is 0 and the array null. The result arrives
		// in a TypeValue that starts without a type.
		ASSERT_TRUE(normalized->Call(&v, 0, nullptr, &result));
		const qn::Vector3 &r = *result.Get<qn::Vector3>();
		EXPECT_NEAR(r.x, c.out.x, 1e-6f);
		EXPECT_NEAR(r.y, c.out.y, 1e-6f);
		EXPECT_NEAR(r.z, c.out.z, 1e-6f);
	}

	// The OBB rotation default compares whole matrices, exactly.
	qn::TypeField *rotation = registry.FindType("OBB")->FindField("rotation");
	ASSERT_NE(rotation->comparator, nullptr);
	qn::Matrix3 m;
	qn::TypeValue identity(registry.FindType("Matrix3"), &m);
	EXPECT_TRUE(rotation->comparator->Equal(identity, rotation->default_value));
	// NaN is unequal even to itself, so one such cell makes the matrix differ from itself. A
	// comparison of raw bytes would call the two equal.
	m.m[2][1] = std::numeric_limits<float>::quiet_NaN();
	qn::TypeValue with_nan(registry.FindType("Matrix3"), &m);
	EXPECT_FALSE(rotation->comparator->Equal(with_nan, with_nan));
	// This can hold only if the fields of the matrix have defaults to compare with, and those
	// defaults together form the identity.
	EXPECT_TRUE(registry.FindType("Matrix4")->HasDefaultValues(&qn::Matrix4::Identity));
}

TEST_F(MathTypesTest, DeclaringTwiceKeepsOneOfEach) {
	qn::Type *color = registry.FindType("Color");
	qn::TypeField *a = color->FindField("a");
	// The second declaration keeps the Type objects but puts new field objects in place of the old
	// ones. A pointer to a TypeField taken earlier must not be used afterwards; `a` is compared
	// only as an address.
	qn::RegisterMathTypes(registry);
	EXPECT_EQ(registry.FindType("Color"), color);
	EXPECT_EQ(registry.FindType("qn::Color"), color);
	EXPECT_EQ(color->fields.size(), 4u);
	EXPECT_NE(color->FindField("a"), a);
	EXPECT_EQ(registry.FindType("Vector3")->methods.size(), 1u);
	EXPECT_EQ(registry.FindType("RotationOrder")->enum_values.size(), 8u);
}

// One document form: a writer, and a reader loaded from what the writer made.
struct Form {
	const char *name;
	qn::DocumentFormat format;
	bool stores_bytes; // byte blocks survive only the binary form

	std::unique_ptr<qn::DocumentWriter> make_writer() const { return qn_test::make_writer(format); }
	std::unique_ptr<qn::DocumentReader> reopen(qn::DocumentWriter &writer) const {
		return qn_test::reopen(format, writer);
	}
};

// Adds to each shared form whether byte blocks survive it. This has to match BinaryDataSerializer,
// which writes blocks where IsBinary is true.
std::vector<Form> Forms() {
	std::vector<Form> forms;
	for (const qn_test::Form &form : qn_test::kDocumentForms)
		forms.push_back({form.name, form.format, form.format == qn::DocumentFormatBinary});
	return forms;
}

// Uses EXPECT and not ASSERT, so one run reports all the members that differ. The form's name goes
// into each message because the callers loop over forms.
void ExpectSame(const MathSample &a, const MathSample &b, bool bytes, const char *form) {
	EXPECT_EQ(a.color, b.color) << form;
	EXPECT_EQ(a.v2, b.v2) << form;
	EXPECT_EQ(a.iv2, b.iv2) << form;
	EXPECT_EQ(a.v3, b.v3) << form;
	EXPECT_EQ(a.v4, b.v4) << form;
	EXPECT_EQ(a.m3, b.m3) << form;
	EXPECT_EQ(a.m4, b.m4) << form;
	EXPECT_EQ(a.m44, b.m44) << form;
	EXPECT_EQ(a.rotation, b.rotation) << form;
	EXPECT_EQ(a.box, b.box) << form;
	EXPECT_EQ(a.obb.position, b.obb.position) << form;
	EXPECT_EQ(a.obb.scale, b.obb.scale) << form;
	EXPECT_EQ(a.obb.rotation, b.obb.rotation) << form;
	EXPECT_EQ(a.order, b.order) << form;
	EXPECT_EQ(a.axis, b.axis) << form;
	EXPECT_EQ(a.inner, b.inner) << form;
	EXPECT_EQ(a.children, b.children) << form;
	EXPECT_EQ(a.points, b.points) << form;
	EXPECT_EQ(a.colors, b.colors) << form;
	EXPECT_EQ(a.weights, b.weights) << form;
	// In the text forms the bytes never reached the document, so the object read back has an empty
	// buffer while the original has six bytes.
	if (bytes) {
		EXPECT_EQ(a.data.ToVector(), b.data.ToVector()) << form;
	}
	EXPECT_EQ(a.speed, b.speed) << form;
	EXPECT_EQ(a.label, b.label) << form;
}

TEST_F(MathTypesTest, RoundTripInEveryForm) {
	for (const Form &form : Forms()) {
		for (int seed : {1, 42}) {
			MathSample original = qn_test::MakeMathSample(seed);
			auto writer = form.make_writer();
			ASSERT_TRUE(qn::Serialize(*writer, &original, sample)) << form.name;
			auto reader = form.reopen(*writer);
			ASSERT_NE(reader, nullptr) << form.name;
			// Starts with default members while the original is away from them, so a field that
			// the read passed over shows up as a difference.
			MathSample back;
			EXPECT_TRUE(qn::Deserialize(*reader, &back, sample)) << form.name;
			ExpectSame(original, back, form.stores_bytes, form.name);
		}
	}
}

TEST_F(MathTypesTest, DefaultsAreSkippedOnWriteAndRestoredOnRead) {
	for (const Form &form : Forms()) {
		MathSample defaults;
		// Red is also 1, but "r" has no declared default and is therefore written. Alpha is the
		// one left out, as the reads below show.
		defaults.color = qn::Color(1, 0.5f, 0.25f, 1); // "a" at its default
		auto writer = form.make_writer();
		ASSERT_TRUE(qn::Serialize(*writer, &defaults, sample)) << form.name;
		auto reader = form.reopen(*writer);
		ASSERT_NE(reader, nullptr) << form.name;
		float value = 0;
		std::string text;
		EXPECT_FALSE(reader->ReadFloat("speed", value)) << form.name;
		EXPECT_FALSE(reader->ReadString("order", text)) << form.name;
		EXPECT_FALSE(reader->ReadString("axis", text)) << form.name;
		ASSERT_TRUE(reader->EnterScope("color")) << form.name;
		EXPECT_FALSE(reader->ReadFloat("a", value)) << form.name;
		EXPECT_TRUE(reader->ReadFloat("r", value) && value == 1) << form.name;
		EXPECT_TRUE(reader->ReadFloat("b", value) && value == 0.25f) << form.name;
		// Leaving the scope takes the reader back to the top level, where the next EnterScope
		// looks for its name.
		reader->ExitScope();
		// The identity matrix and the default box write empty scopes.
		for (const char *scope : {"m4", "m3", "obb", "box"}) {
			ASSERT_TRUE(reader->EnterScope(scope)) << form.name << scope;
			// The outer fields declare no default, so their scopes are opened, but nothing inside
			// is away from its own default. For "obb" that means position, scale and rotation are
			// all absent.
			EXPECT_EQ(reader->CountScopes(), 0u) << form.name << scope;
			EXPECT_FALSE(reader->ReadFloat("m00", value)) << form.name << scope;
			reader->ExitScope();
		}

		// Reading gives every skipped field its default back, whatever it held before.
		MathSample back = qn_test::MakeMathSample(3);
		back.color.a = 0;
		// The reader is used a second time. That works because each scope entered above was left
		// again, so it stands at the top level.
		EXPECT_TRUE(qn::Deserialize(*reader, &back, sample)) << form.name;
		EXPECT_EQ(back.speed, 1) << form.name;
		EXPECT_EQ(back.order, qn::RotationOrder::ZYX) << form.name;
		EXPECT_EQ(back.axis, qn::AxisX) << form.name;
		EXPECT_EQ(back.color, qn::Color(1, 0.5f, 0.25f, 1)) << form.name;
		EXPECT_EQ(back.m4, qn::Matrix4::Identity) << form.name;
		EXPECT_EQ(back.m3, qn::Matrix3()) << form.name;
	}
}

TEST_F(MathTypesTest, RotationOrderNamesAndBadValues) {
	for (const Form &form : Forms()) {
		MathSample s;
		s.order = qn::RotationOrder::YXZ;
		auto writer = form.make_writer();
		ASSERT_TRUE(qn::Serialize(*writer, &s, sample)) << form.name;
		auto reader = form.reopen(*writer);
		std::string text;
		// The number 4 has two names, and the write takes "Default", which comes before "YXZ" in
		// name order.
		ASSERT_TRUE(reader->ReadString("order", text)) << form.name;
		EXPECT_EQ(text, "Default") << form.name;

		// Both names of 4 read back; a text naming no value and a value of the wrong kind
		// restore the field's default, and so do a float given as text.
		const struct {
			std::function<void(qn::DocumentWriter &)> write;
			qn::RotationOrder order;
			float speed;
		} cases[] = {
			{[](qn::DocumentWriter &w) { w.WriteString("order", "YXZ"); }, qn::RotationOrder::YXZ, 1},
			{[](qn::DocumentWriter &w) { w.WriteString("order", "Default"); }, qn::RotationOrder::YXZ, 1},
			{[](qn::DocumentWriter &w) { w.WriteString("order", "XYZ"); }, qn::RotationOrder::XYZ, 1},
			{[](qn::DocumentWriter &w) { w.WriteString("order", "Sideways"); }, qn::RotationOrder::ZYX, 1},
			{[](qn::DocumentWriter &w) { w.WriteInt("order", 4); }, qn::RotationOrder::ZYX, 1},
			{[](qn::DocumentWriter &w) { w.WriteString("speed", "fast"); }, qn::RotationOrder::ZYX, 1},
			{[](qn::DocumentWriter &w) { w.WriteFloat("speed", 5); }, qn::RotationOrder::ZYX, 5},
		};
		for (size_t i = 0; i < std::size(cases); ++i) {
			auto w = form.make_writer();
			w->WriteInt("unused", 0);
			cases[i].write(*w);
			auto r = form.reopen(*w);
			ASSERT_NE(r, nullptr) << form.name << i;
			// Starts with order XZY and speed 2. No row expects either value, so a default found
			// afterwards was put there by the read and not left over.
			MathSample back = qn_test::MakeMathSample(1);
			// The result is not looked at: these documents lack values such as "label", which has
			// no default, so the read as a whole can fail while order and speed are still set.
			qn::Deserialize(*r, &back, sample);
			EXPECT_EQ(back.order, cases[i].order) << form.name << " case " << i;
			EXPECT_EQ(back.speed, cases[i].speed) << form.name << " case " << i;
		}
	}
	// A number without a name is not written.
	MathSample s;
	// Writing the bare number would give a document that cannot be read back, since a number given
	// for an enum is refused. So the write of the whole object fails.
	s.order = static_cast<qn::RotationOrder>(7);
	qn::JSONDocumentWriter writer;
	EXPECT_FALSE(qn::Serialize(writer, &s, sample));
}

} // namespace
