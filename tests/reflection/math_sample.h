/*
 * Builds a reflected object graph and a filled object to push through the document forms.
 * DeclareMathSample puts the basic, vector and math types into a registry, gives the byte buffer
 * its own serializer, and then declares the nested class, its sequence type and the outer class
 * that uses them. MakeMathSample makes matching objects from a seed. The start values in the
 * structs and the defaults given to the registry are written down separately and have to agree, or
 * a new object no longer counts as being at its defaults.
 */
#pragma once

// A reflected class with a member of every math type, a nested class, sequences and a byte
// buffer, shared by the reflection tests, the serialization benchmark and the fuzzer.

#include "reflection/declare.h"
#include "reflection/math_types.h"
#include "reflection/serialization.h"

#include <string>
#include <vector>

namespace qn_test {

// The defaulted comparison covers all three members, which lets tests compare whole vectors of
// these at once.
struct SampleInner {
	int32_t id = 0;
	std::string name;
	float weight = 1;
	bool operator==(const SampleInner &) const = default;
};

// The start values of order, axis and speed repeat the defaults that DeclareMathSample registers,
// so a new object writes none of the three. Change such a pair together.
struct MathSample {
	qn::Color color;
	qn::Vector2 v2;
	qn::IntVector2 iv2;
	qn::Vector3 v3;
	qn::Vector4 v4;
	qn::Matrix3 m3;
	qn::Matrix4 m4;
	qn::Matrix44 m44;
	qn::Quaternion rotation;
	qn::MinMax box;
	qn::OBB obb;
	qn::RotationOrder order = qn::RotationOrder::ZYX;
	qn::Axis axis = qn::AxisX;
	SampleInner inner;
	std::vector<SampleInner> children;
	std::vector<qn::Vector3> points;
	std::vector<qn::Color> colors;
	std::vector<float> weights;
	qn::BinaryData data;
	float speed = 1;
	std::string label;
};

// Stores a byte buffer as one byte block where the form holds byte blocks (the binary form);
// the text forms keep no bytes. An empty buffer writes nothing and reads back empty.
class BinaryDataSerializer : public qn::TypeSerializer {
public:
	bool Read(qn::DocumentReader &reader, void *object, qn::Type *, qn::DeserializationContext *,
	          const std::string &name) override {
		auto &data = *static_cast<qn::BinaryData *>(object);
		// A text form holds no block, so the object keeps the bytes it had. Returning true keeps
		// this from counting as a failed field.
		if (!reader.IsBinary())
			return true;
		// Write leaves an empty buffer out, so an absent block means empty and not an error.
		// Clearing the object keeps its earlier bytes from surviving the read.
		if (!reader.ReadBinary(name.empty() ? "bytes" : name, data))
			data = qn::BinaryData();
		return true;
	}
	bool Write(qn::DocumentWriter &writer, const void *object, qn::Type *, qn::SerializationContext *,
	           const std::string &name) override {
		const auto &data = *static_cast<const qn::BinaryData *>(object);
		if (!writer.IsBinary() || data.size == 0)
			return true;
		// A buffer serialized by itself may come without a name. Read falls back to the same
		// "bytes", and the two must stay alike or the block is not found.
		return writer.WriteBinary(name.empty() ? "bytes" : name, data);
	}
};

} // namespace qn_test

// These stand ahead of DeclareMathSample because it asks for the vector's name through
// GetTypeName.
QN_TYPE_NAME(qn_test::SampleInner, "SampleInner")
QN_TYPE_NAME(std::vector<qn_test::SampleInner>, "SampleInnerVector")
QN_TYPE_NAME(qn_test::MathSample, "MathSample")

namespace qn_test {

// Declares the basic and math types, the byte-buffer serializer and the sample classes.
inline qn::Type *DeclareMathSample(qn::TypeRegistry &registry) {
	// The built-in types go in first, so that the fields declared below find their value types
	// already described.
	qn::RegisterBasicTypes(&registry);
	qn::RegisterBasicVectorTypes(&registry);
	qn::RegisterMathTypes(registry);
	registry.GetType<qn::BinaryData>()->SetSerializer(new BinaryDataSerializer);

	using qn::ClassField;
	qn::Type *inner = registry.DeclareType<SampleInner>();
	inner->SetNativeName("qn_test::SampleInner");
	inner->AddField("id", new ClassField<SampleInner, int32_t>(QN_FIELD_OFFSET(SampleInner, id)));
	inner->AddField("name", new ClassField<SampleInner, std::string>(QN_FIELD_OFFSET(SampleInner, name)));
	const float one = 1;
	inner->AddFieldWithDefault("weight", new ClassField<SampleInner, float>(QN_FIELD_OFFSET(SampleInner, weight)),
	                           &one);
	// Declared before the outer class, whose "children" field holds this sequence.
	qn::DeclareSequenceType<SampleInner>(registry, qn::GetTypeName<std::vector<SampleInner>>());

	using S = MathSample;
	qn::Type *t = registry.DeclareType<S>();
	t->SetNativeName("qn_test::MathSample");
	t->AddField("color", new ClassField<S, qn::Color>(QN_FIELD_OFFSET(S, color)));
	t->AddField("v2", new ClassField<S, qn::Vector2>(QN_FIELD_OFFSET(S, v2)));
	t->AddField("iv2", new ClassField<S, qn::IntVector2>(QN_FIELD_OFFSET(S, iv2)));
	t->AddField("v3", new ClassField<S, qn::Vector3>(QN_FIELD_OFFSET(S, v3)));
	t->AddField("v4", new ClassField<S, qn::Vector4>(QN_FIELD_OFFSET(S, v4)));
	t->AddField("m3", new ClassField<S, qn::Matrix3>(QN_FIELD_OFFSET(S, m3)));
	t->AddField("m4", new ClassField<S, qn::Matrix4>(QN_FIELD_OFFSET(S, m4)));
	t->AddField("m44", new ClassField<S, qn::Matrix44>(QN_FIELD_OFFSET(S, m44)));
	t->AddField("rotation", new ClassField<S, qn::Quaternion>(QN_FIELD_OFFSET(S, rotation)));
	t->AddField("box", new ClassField<S, qn::MinMax>(QN_FIELD_OFFSET(S, box)));
	t->AddField("obb", new ClassField<S, qn::OBB>(QN_FIELD_OFFSET(S, obb)));
	const qn::RotationOrder default_order = qn::RotationOrder::ZYX;
	t->AddFieldWithDefault("order", new ClassField<S, qn::RotationOrder>(QN_FIELD_OFFSET(S, order)), &default_order);
	const qn::Axis default_axis = qn::AxisX;
	t->AddFieldWithDefault("axis", new ClassField<S, qn::Axis>(QN_FIELD_OFFSET(S, axis)), &default_axis);
	t->AddField("inner", new ClassField<S, SampleInner>(QN_FIELD_OFFSET(S, inner)));
	t->AddField("children", new ClassField<S, std::vector<SampleInner>>(QN_FIELD_OFFSET(S, children)));
	t->AddField("points", new ClassField<S, std::vector<qn::Vector3>>(QN_FIELD_OFFSET(S, points)));
	t->AddField("colors", new ClassField<S, std::vector<qn::Color>>(QN_FIELD_OFFSET(S, colors)));
	t->AddField("weights", new ClassField<S, std::vector<float>>(QN_FIELD_OFFSET(S, weights)));
	t->AddField("data", new ClassField<S, qn::BinaryData>(QN_FIELD_OFFSET(S, data)));
	t->AddFieldWithDefault("speed", new ClassField<S, float>(QN_FIELD_OFFSET(S, speed)), &one);
	t->AddField("label", new ClassField<S, std::string>(QN_FIELD_OFFSET(S, label)));
	return t;
}

// An object with every member away from its default, varied by `seed`.
inline MathSample MakeMathSample(int seed) {
	// Quarters are exact in a float, so a round trip can be compared with ==. For seeds from 0 up,
	// f lies between 0 and 24: seed 1 gives 0.25, seed 42 gives 10.5, and seed 97 gives 0 again.
	const float f = float(seed % 97) * 0.25f;
	MathSample s;
	s.color = qn::Color(0.5f, f, 0.25f, 0.75f);
	s.v2 = qn::Vector2(f, -2);
	s.iv2 = qn::IntVector2(seed, -seed);
	s.v3 = qn::Vector3(1, f, 3);
	s.v4 = qn::Vector4(4, 5, f, 7);
	// Gives the nine cells different values, so swapped rows and columns would show. With f =
	// 10.5, cell [1][2] becomes 5 + 10.5 = 15.5.
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			s.m3.m[r][c] = float(r * 3 + c) + f;
	s.m4.m[0][3] = 10 + f; // a translation: the other cells stay at the identity
	s.m4.m[1][1] = 2;
	s.m44.m[3][2] = -1;
	s.m44.m[2][3] = f;
	// Of unit length, since 0.6 * 0.6 + 0.8 * 0.8 = 1.
	s.rotation = qn::Quaternion(0, 0.6f, 0, 0.8f);
	s.box = qn::MinMax(qn::Vector3(-1, -2, -3), qn::Vector3(1, 2, f));
	s.obb.position = qn::Vector3(f, 0, 0);
	s.obb.scale = qn::Vector3(2, 2, 2);
	s.obb.rotation.m[0][1] = 0.5f;
	s.order = qn::RotationOrder::XZY;
	s.axis = qn::AxisRotZ;
	s.inner = SampleInner{seed, "inner", 3};
	s.children = {SampleInner{1, "a", 1}, SampleInner{2, "b", 0.5f}};
	s.points = {qn::Vector3(1, 2, 3), qn::Vector3(f, 0, -1)};
	s.colors = {qn::Color(1, 0, 0, 1)};
	s.weights = {0.5f, f};
	// The zero in front would cut short a buffer handled as a C string, and 254 and 255 would show
	// a mix-up of signed and unsigned bytes. The seed wraps at 256, so 298 is stored as 42.
	const uint8_t bytes[] = {0, 1, 2, 254, 255, uint8_t(seed)};
	s.data = qn::BinaryData(std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));
	s.speed = 2;
	s.label = "sample " + std::to_string(seed);
	return s;
}

} // namespace qn_test
