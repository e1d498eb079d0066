// Reflected writing and reading of a class with every math type, beside hand-written code
// that writes and reads the same document through the same writer and reader. Each benchmark
// handles 100,000 objects, one document per object; the ratio of the reflected figure to the
// hand-written one of the same form is the cost of the generic walk.

#include "tests/reflection/math_sample.h"

#include "reflection/binary_document.h"
#include "reflection/json_document.h"
#include "reflection/xml_document.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using qn_test::MathSample;
using qn_test::SampleInner;

// Compares two ways of moving a MathSample through a document: the reflected qn::Serialize and
// qn::Deserialize, and the field-by-field HandWrite and HandRead. Shared() supplies the registry,
// the declared type and a small set of samples, which Write and Read cycle through. Write first
// checks that both writers give equal JSON, then times filling a new writer per object. Read
// prepares its parsed documents before the loop, so only the walk into the target object is timed.
// The benchmark argument picks the document form, and a flag picks the reflected or the
// hand-written path.
constexpr int kObjects = 100000;
// Samples are picked by i % kDistinct: object 64 uses sample 0 again, and 100,000 objects go
// through the set 1,562 times plus 32 more.
constexpr int kDistinct = 64;

struct Setup {
	Setup() {
		// The global pointer refers to a member of this object, so the Setup must stay in place
		// while reflection is used; the static in Shared() sees to that.
		qn::g_type_registry = &registry;
		type = qn_test::DeclareMathSample(registry);
		// While the binary form keeps no byte blocks, the objects carry no bytes, so that every
		// form writes the whole object.
		qn::BinaryDocumentWriter probe;
		// The return value of a one-byte trial write decides whether the samples keep their bytes.
		const bool bytes = probe.WriteBinary("probe", qn::BinaryData(std::vector<uint8_t>{1}));
		for (int i = 0; i < kDistinct; ++i) {
			objects.push_back(qn_test::MakeMathSample(i));
			if (!bytes)
				objects.back().data = qn::BinaryData();
		}
	}
	qn::TypeRegistry registry;
	qn::Type *type = nullptr;
	std::vector<MathSample> objects;
};

Setup &Shared() {
	static Setup setup;
	return setup;
}

// The values are the benchmark arguments, so they must match the DenseRange(0, 2) of the
// registrations below.
enum Form { NBIN = 0, JSON = 1, XML = 2 };

std::unique_ptr<qn::DocumentWriter> MakeWriter(int form) {
	switch (form) {
	case NBIN:
		return std::make_unique<qn::BinaryDocumentWriter>();
	case JSON:
		return std::make_unique<qn::JSONDocumentWriter>();
	default:
		return std::make_unique<qn::XMLDocumentWriter>();
	}
}

// Turns a filled writer into a reader of the same form. The casts are unchecked, so `w` must come
// from MakeWriter with the same `form`.
std::unique_ptr<qn::DocumentReader> Reopen(int form, qn::DocumentWriter &w) {
	if (form == NBIN) {
		auto bytes = static_cast<qn::BinaryDocumentWriter &>(w).ToBytes();
		auto r = std::make_unique<qn::BinaryDocumentReader>();
		r->LoadFromMemory(bytes.data(), bytes.size());
		return r;
	}
	if (form == JSON) {
		auto r = std::make_unique<qn::JSONDocumentReader>();
		r->LoadFromString(static_cast<qn::JSONDocumentWriter &>(w).ToString());
		return r;
	}
	auto r = std::make_unique<qn::XMLDocumentReader>();
	r->LoadFromString(static_cast<qn::XMLDocumentWriter &>(w).ToString());
	return r;
}

// ---- hand-written writer: the same document as the reflected one ----

void WriteVector(qn::DocumentWriter &w, const char *name, const qn::Vector3 &v) {
	// Writes all three components whatever their values; callers that leave out a default vector
	// test it first.
	w.EnterScope(name);
	w.WriteFloat("x", v.x);
	w.WriteFloat("y", v.y);
	w.WriteFloat("z", v.z);
	w.ExitScope();
}

// Writes only the cells that differ from the identity, so an identity matrix gives an empty scope.
// The cell at row 1, column 2 is named "m12"; one digit per index limits both sizes to ten.
template <typename M, int Rows, int Columns> void WriteCells(qn::DocumentWriter &w, const char *name, const M &m) {
	w.EnterScope(name);
	char cell[4] = {'m', '0', '0', 0};
	for (int r = 0; r < Rows; ++r) {
		for (int c = 0; c < Columns; ++c) {
			if (m.m[r][c] == (r == c ? 1.0f : 0.0f))
				continue;
			cell[1] = char('0' + r);
			cell[2] = char('0' + c);
			w.WriteFloat(cell, m.m[r][c]);
		}
	}
	w.ExitScope();
}

void WriteInner(qn::DocumentWriter &w, const SampleInner &inner) {
	w.WriteInt("id", inner.id);
	w.WriteString("name", inner.name);
	if (inner.weight != 1)
		w.WriteFloat("weight", inner.weight);
}

const char *OrderName(qn::RotationOrder order) {
	// Indexed by the enum's value, so the order must follow the enum. Entry 4 is written as
	// "Default", which HandRead turns back into YXZ.
	static const char *names[] = {"ZYX", "YZX", "ZXY", "XZY", "Default", "XYZ", "XY"};
	return names[static_cast<int>(order)];
}

const char *AxisName(qn::Axis axis) {
	static const char *names[] = {"AxisX", "AxisY", "AxisZ", "AxisRotX", "AxisRotY", "AxisRotZ", "AxisLast"};
	return names[axis];
}

// Must match the reflected document exactly, or SameDocuments stops the write benchmarks. Some
// fields are left out at their default value, while the scopes of the sample's own compound fields
// are opened even when nothing goes inside.
void HandWrite(qn::DocumentWriter &w, const MathSample &s) {
	// Fields in name order, as the reflected walk writes them.
	if (s.axis != qn::AxisX)
		w.WriteString("axis", AxisName(s.axis));
	// Opened even when both corners are zero, which leaves an empty "box" scope.
	w.EnterScope("box");
	if (!(s.box.max == qn::Vector3(0, 0, 0)))
		WriteVector(w, "max", s.box.max);
	if (!(s.box.min == qn::Vector3(0, 0, 0)))
		WriteVector(w, "min", s.box.min);
	w.ExitScope();
	w.EnterScope("children");
	// List elements all take the name "slot"; ReadSlots counts that name to size the vector.
	for (const SampleInner &c : s.children) {
		w.EnterScope("slot");
		WriteInner(w, c);
		w.ExitScope();
	}
	w.ExitScope();
	w.EnterScope("color");
	// Only alpha has a default that is left out; the other channels are written even when zero.
	if (s.color.a != 1)
		w.WriteFloat("a", s.color.a);
	w.WriteFloat("b", s.color.b);
	w.WriteFloat("g", s.color.g);
	w.WriteFloat("r", s.color.r);
	w.ExitScope();
	w.EnterScope("colors");
	for (const qn::Color &c : s.colors) {
		w.EnterScope("slot");
		if (c.a != 1)
			w.WriteFloat("a", c.a);
		w.WriteFloat("b", c.b);
		w.WriteFloat("g", c.g);
		w.WriteFloat("r", c.r);
		w.ExitScope();
	}
	w.ExitScope();
	w.EnterScope("data");
	// A text form gets the empty "data" scope without the bytes.
	if (w.IsBinary() && s.data.size > 0)
		w.WriteBinary("data", s.data);
	w.ExitScope();
	w.EnterScope("inner");
	WriteInner(w, s.inner);
	w.ExitScope();
	w.EnterScope("iv2");
	w.WriteInt("x", s.iv2.x);
	w.WriteInt("y", s.iv2.y);
	w.ExitScope();
	w.WriteString("label", s.label);
	WriteCells<qn::Matrix3, 3, 3>(w, "m3", s.m3);
	WriteCells<qn::Matrix4, 3, 4>(w, "m4", s.m4);
	WriteCells<qn::Matrix44, 4, 4>(w, "m44", s.m44);
	w.EnterScope("obb");
	if (!(s.obb.position == qn::Vector3(0, 0, 0)))
		WriteVector(w, "position", s.obb.position);
	// Here the whole scope is dropped for a default matrix, unlike "m3", whose scope is written
	// regardless.
	if (!(s.obb.rotation == qn::Matrix3()))
		WriteCells<qn::Matrix3, 3, 3>(w, "rotation", s.obb.rotation);
	if (!(s.obb.scale == qn::Vector3(1, 1, 1)))
		WriteVector(w, "scale", s.obb.scale);
	w.ExitScope();
	if (s.order != qn::RotationOrder::ZYX)
		w.WriteString("order", OrderName(s.order));
	w.EnterScope("points");
	for (const qn::Vector3 &p : s.points)
		WriteVector(w, "slot", p);
	w.ExitScope();
	w.EnterScope("rotation");
	if (s.rotation.w != 1)
		w.WriteFloat("w", s.rotation.w);
	w.WriteFloat("x", s.rotation.x);
	w.WriteFloat("y", s.rotation.y);
	w.WriteFloat("z", s.rotation.z);
	w.ExitScope();
	if (s.speed != 1)
		w.WriteFloat("speed", s.speed);
	w.EnterScope("v2");
	w.WriteFloat("x", s.v2.x);
	w.WriteFloat("y", s.v2.y);
	w.ExitScope();
	WriteVector(w, "v3", s.v3);
	w.EnterScope("v4");
	if (s.v4.w != 1)
		w.WriteFloat("w", s.v4.w);
	w.WriteFloat("x", s.v4.x);
	w.WriteFloat("y", s.v4.y);
	w.WriteFloat("z", s.v4.z);
	w.ExitScope();
	w.EnterScope("weights");
	// A bare float has no field names of its own, so it goes into its slot under "value".
	for (float f : s.weights) {
		w.EnterScope("slot");
		w.WriteFloat("value", f);
		w.ExitScope();
	}
	w.ExitScope();
}

// ---- hand-written reader of the same document ----

void ReadVector(qn::DocumentReader &r, const char *name, qn::Vector3 &v, const qn::Vector3 &fallback) {
	// The fallback goes in first, so a missing scope still replaces what an earlier object left in
	// `v`.
	v = fallback;
	if (!r.EnterScope(name))
		return;
	r.ReadFloat("x", v.x);
	r.ReadFloat("y", v.y);
	r.ReadFloat("z", v.z);
	r.ExitScope();
}

// A missing cell gets its identity value, the reverse of WriteCells. A missing scope leaves `m`
// untouched, so a caller whose scope may be absent must reset the matrix first.
template <typename M, int Rows, int Columns> void ReadCells(qn::DocumentReader &r, const char *name, M &m) {
	if (!r.EnterScope(name))
		return;
	char cell[4] = {'m', '0', '0', 0};
	for (int row = 0; row < Rows; ++row) {
		for (int c = 0; c < Columns; ++c) {
			cell[1] = char('0' + row);
			cell[2] = char('0' + c);
			if (!r.ReadFloat(cell, m.m[row][c]))
				m.m[row][c] = row == c ? 1.0f : 0.0f;
		}
	}
	r.ExitScope();
}

void ReadInner(qn::DocumentReader &r, SampleInner &inner) {
	r.ReadInt("id", inner.id);
	r.ReadString("name", inner.name);
	// A missing weight means 1. It has to be set, because the target still holds the previous
	// object's value.
	if (!r.ReadFloat("weight", inner.weight))
		inner.weight = 1;
}

template <typename T, typename F> void ReadSlots(qn::DocumentReader &r, const char *name, std::vector<T> &out, F read) {
	if (!r.EnterScope(name))
		return;
	// Resizing keeps the elements already there, so `read` has to overwrite their old fields.
	out.resize(r.CountScopesNamed("slot"));
	size_t i = 0;
	// The count covers scopes named "slot" but the walk enters any child, so the bound keeps extra
	// children from writing past the end. The single ExitScope after the loop relies on a failed
	// step to a sibling leaving the reader in the list's scope.
	for (bool in = r.EnterFirstChildScope(); in; in = r.EnterNextSiblingScope())
		if (i < out.size())
			read(out[i++]);
	r.ExitScope();
}

template <typename E, size_t N>
void ReadName(qn::DocumentReader &r, const char *field, const char *const (&names)[N], E &out, E fallback) {
	std::string text;
	// Both a missing field and an unknown name end in the fallback; otherwise the index of the
	// matching name becomes the enum value.
	out = fallback;
	if (!r.ReadString(field, text))
		return;
	for (size_t i = 0; i < N; ++i)
		if (text == names[i])
			out = static_cast<E>(i);
}

// Looks fields up by name, so the order need not follow HandWrite. One target serves many objects,
// so fields that the writer may leave out are put back to their defaults here.
void HandRead(qn::DocumentReader &r, MathSample &s) {
	static const char *const axes[] = {"AxisX", "AxisY", "AxisZ", "AxisRotX", "AxisRotY", "AxisRotZ", "AxisLast"};
	static const char *const orders[] = {"ZYX", "YZX", "ZXY", "XZY", "YXZ", "XYZ", "XY"};
	ReadName(r, "axis", axes, s.axis, qn::AxisX);
	ReadName(r, "order", orders, s.order, qn::RotationOrder::ZYX);
	// The writer's "Default" is not in `orders`, so ReadName has left ZYX for it; this second read
	// of the field sets YXZ.
	std::string text;
	if (r.ReadString("order", text) && text == "Default")
		s.order = qn::RotationOrder::YXZ;
	r.ReadString("label", s.label);
	if (!r.ReadFloat("speed", s.speed))
		s.speed = 1;
	if (r.EnterScope("box")) {
		ReadVector(r, "max", s.box.max, qn::Vector3(0, 0, 0));
		ReadVector(r, "min", s.box.min, qn::Vector3(0, 0, 0));
		r.ExitScope();
	}
	ReadSlots(r, "children", s.children, [&](SampleInner &c) { ReadInner(r, c); });
	if (r.EnterScope("color")) {
		if (!r.ReadFloat("a", s.color.a))
			s.color.a = 1;
		r.ReadFloat("b", s.color.b);
		r.ReadFloat("g", s.color.g);
		r.ReadFloat("r", s.color.r);
		r.ExitScope();
	}
	ReadSlots(r, "colors", s.colors, [&](qn::Color &c) {
		if (!r.ReadFloat("a", c.a))
			c.a = 1;
		r.ReadFloat("b", c.b);
		r.ReadFloat("g", c.g);
		r.ReadFloat("r", c.r);
	});
	if (r.EnterScope("data")) {
		if (r.IsBinary())
			r.ReadBinary("data", s.data);
		r.ExitScope();
	}
	if (r.EnterScope("inner")) {
		ReadInner(r, s.inner);
		r.ExitScope();
	}
	if (r.EnterScope("iv2")) {
		r.ReadInt("x", s.iv2.x);
		r.ReadInt("y", s.iv2.y);
		r.ExitScope();
	}
	ReadCells<qn::Matrix3, 3, 3>(r, "m3", s.m3);
	ReadCells<qn::Matrix4, 3, 4>(r, "m4", s.m4);
	ReadCells<qn::Matrix44, 4, 4>(r, "m44", s.m44);
	if (r.EnterScope("obb")) {
		ReadVector(r, "position", s.obb.position, qn::Vector3(0, 0, 0));
		// Reset first, because the writer drops this scope for a default rotation and ReadCells
		// would then keep the previous object's matrix.
		s.obb.rotation = qn::Matrix3();
		ReadCells<qn::Matrix3, 3, 3>(r, "rotation", s.obb.rotation);
		ReadVector(r, "scale", s.obb.scale, qn::Vector3(1, 1, 1));
		r.ExitScope();
	}
	ReadSlots(r, "points", s.points, [&](qn::Vector3 &p) {
		r.ReadFloat("x", p.x);
		r.ReadFloat("y", p.y);
		r.ReadFloat("z", p.z);
	});
	if (r.EnterScope("rotation")) {
		if (!r.ReadFloat("w", s.rotation.w))
			s.rotation.w = 1;
		r.ReadFloat("x", s.rotation.x);
		r.ReadFloat("y", s.rotation.y);
		r.ReadFloat("z", s.rotation.z);
		r.ExitScope();
	}
	if (r.EnterScope("v2")) {
		r.ReadFloat("x", s.v2.x);
		r.ReadFloat("y", s.v2.y);
		r.ExitScope();
	}
	// The vector is its own fallback: a missing "v3" scope leaves it as it was.
	ReadVector(r, "v3", s.v3, s.v3);
	if (r.EnterScope("v4")) {
		if (!r.ReadFloat("w", s.v4.w))
			s.v4.w = 1;
		r.ReadFloat("x", s.v4.x);
		r.ReadFloat("y", s.v4.y);
		r.ReadFloat("z", s.v4.z);
		r.ExitScope();
	}
	ReadSlots(r, "weights", s.weights, [&](float &f) { r.ReadFloat("value", f); });
}

// ---- benchmarks ----

// The hand-written writer must make the very document the reflected one makes.
bool SameDocuments(Setup &setup) {
	// Compares the JSON text of every sample and stops at the first difference. The binary and XML
	// forms are not compared.
	for (const MathSample &s : setup.objects) {
		qn::JSONDocumentWriter reflected, hand;
		qn::Serialize(reflected, &s, setup.type);
		HandWrite(hand, s);
		if (reflected.ToString() != hand.ToString())
			return false;
	}
	return true;
}

void Write(benchmark::State &state, bool reflected) {
	Setup &setup = Shared();
	// Runs before the timed loop, so the check adds nothing to the figures.
	if (!SameDocuments(setup)) {
		state.SkipWithError("the hand-written document differs from the reflected one");
		return;
	}
	const int form = int(state.range(0));
	for (auto _ : state) {
		for (int i = 0; i < kObjects; ++i) {
			// Making and destroying the writer is timed too, on both paths alike; turning the
			// document into text or bytes is not.
			auto writer = MakeWriter(form);
			const MathSample &s = setup.objects[i % kDistinct];
			if (reflected)
				qn::Serialize(*writer, &s, setup.type);
			else
				HandWrite(*writer, s);
			benchmark::DoNotOptimize(writer.get());
		}
	}
	state.SetItemsProcessed(state.iterations() * kObjects);
}

void Read(benchmark::State &state, bool reflected) {
	Setup &setup = Shared();
	const int form = int(state.range(0));
	// Both paths read documents written by qn::Serialize and parsed here, ahead of the timing. A
	// reader serves many passes, so a read has to leave it in the scope where it began.
	std::vector<std::unique_ptr<qn::DocumentReader>> readers;
	for (int i = 0; i < kDistinct; ++i) {
		auto writer = MakeWriter(form);
		qn::Serialize(*writer, &setup.objects[i], setup.type);
		readers.push_back(Reopen(form, *writer));
	}
	// Reused for all objects, so its vectors can keep their storage, and values the reader does
	// not overwrite carry over to the next object.
	MathSample target;
	for (auto _ : state) {
		for (int i = 0; i < kObjects; ++i) {
			qn::DocumentReader &reader = *readers[i % kDistinct];
			if (reflected)
				qn::Deserialize(reader, &target, setup.type);
			else
				HandRead(reader, target);
			benchmark::DoNotOptimize(&target);
		}
	}
	state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_ReflectedWrite(benchmark::State &state) { Write(state, true); }
void BM_HandWrittenWrite(benchmark::State &state) { Write(state, false); }
void BM_ReflectedRead(benchmark::State &state) { Read(state, true); }
void BM_HandWrittenRead(benchmark::State &state) { Read(state, false); }

// Argument: 0 NBIN, 1 JSON, 2 XML.
BENCHMARK(BM_ReflectedWrite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenWrite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReflectedRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWrittenRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
