// The geometry document: the binary layout of packed arrays, the text layout of element lists,
// the safety of the readers against counts the document cannot hold, and round trips of random
// geometries in the three forms.

#include "engine/assets/geometry_document.h"

#include "engine/assets/geometry_reflection.h"
#include "files/binary_data.h"
#include "foundation/random.h"
#include "reflection/serialization.h"
#include "tests/support/asset_environment.h"
#include "tests/support/document_round_trip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using qn::Geometry;
using qn::Vector2;
using qn::Vector3;
using qn_test::kDocumentForms;

// Tests written with TEST_P run once for each document form. The helpers take the format as an
// argument, so tests bound to one format can use them too.
class GeometryDocument : public testing::TestWithParam<qn_test::Form> {
protected:
	qn::Type *GeometryType() { return env.registry.GetType("Geometry"); }

	// The reader that comes back stands at the root of the document, outside the "Geometry" scope.
	std::unique_ptr<qn::DocumentReader> Write(qn::DocumentFormat format, const Geometry &g) {
		return qn_test::round_trip(format, [&](qn::DocumentWriter &writer) {
			EXPECT_TRUE(qn::Serialize(writer, &g, GeometryType(), nullptr, ""));
		});
	}
	// The reader has to be at the root as well, so a test that has looked around must first leave
	// the scopes it entered. `g` may already hold data, and what the document does not replace can
	// remain.
	bool Read(qn::DocumentReader &reader, Geometry &g) { return qn::Deserialize(reader, &g, GeometryType(), nullptr, ""); }
	// A document made by hand: `fill` writes the content of the "Geometry" scope.
	std::unique_ptr<qn::DocumentReader> Hand(qn::DocumentFormat format, const std::function<void(qn::DocumentWriter &)> &fill) {
		return qn_test::round_trip(format, [&](qn::DocumentWriter &writer) {
			qn::DocumentScopeGuard scope(writer, "Geometry");
			fill(writer);
		});
	}
	// The count and the bytes are independent, so a test can make them disagree.
	static void WriteBlob(qn::DocumentWriter &writer, const char *scope, uint32_t count, const std::vector<uint8_t> &bytes) {
		qn::DocumentScopeGuard guard(writer, scope);
		writer.WriteUnsigned("Count", count);
		qn::BinaryData data;
		data.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
		writer.WriteBinary("Data", data);
	}
	// Names of the child scopes of the current scope.
	static std::vector<std::string> Children(qn::DocumentReader &reader) {
		std::vector<std::string> names;
		// When there is no next sibling the reader is back in the parent scope. Callers rely on
		// this and leave just the scopes they entered themselves.
		for (bool in = reader.EnterFirstChildScope(); in; in = reader.EnterNextSiblingScope())
			names.push_back(reader.GetScopeName());
		return names;
	}

	qn_test::AssetEnvironment env;
};

// Equal geometries as the document stores them; packed normals within one byte step.
void ExpectSameStored(const Geometry &a, const Geometry &b, float normal_tolerance) {
	EXPECT_EQ(a.flags, b.flags);
	EXPECT_EQ(a.LodProxy, b.LodProxy);
	EXPECT_EQ(a.LodDistance, b.LodDistance);
	EXPECT_EQ(a.ShadowProxy, b.ShadowProxy);
	EXPECT_EQ(a.Vertex, b.Vertex);
	EXPECT_EQ(a.VertexColor, b.VertexColor);
	for (int c = 0; c < 4; ++c)
		EXPECT_EQ(a.uv[c], b.uv[c]) << c;
	// Stops here if the sizes differ, before the loop could index past the shorter list.
	ASSERT_EQ(a.polygons.size(), b.polygons.size());
	for (size_t p = 0; p < a.polygons.size(); ++p) {
		EXPECT_EQ(a.polygons[p].size, b.polygons[p].size);
		EXPECT_EQ(a.polygons[p].material, b.polygons[p].material);
		// Compares the corners each polygon sees, not the `binding` pointers, which point into two
		// different arrays.
		EXPECT_EQ(b.GetPolygonBinding(static_cast<uint32_t>(p)), a.GetPolygonBinding(static_cast<uint32_t>(p)));
	}
	EXPECT_EQ(a.PrimitiveBinding, b.PrimitiveBinding);
	EXPECT_EQ(a.BoneName, b.BoneName);
	EXPECT_EQ(a.BoneBindPose, b.BoneBindPose);
	EXPECT_EQ(a.VertexSkin, b.VertexSkin);
	EXPECT_EQ(a.materials, b.materials);
	// A failed ASSERT inside the lambda leaves the lambda alone, so the other lists are still
	// compared.
	const auto near = [&](const std::vector<Vector3> &x, const std::vector<Vector3> &y) {
		ASSERT_EQ(x.size(), y.size());
		for (size_t i = 0; i < x.size(); ++i) {
			EXPECT_NEAR(x[i].x, y[i].x, normal_tolerance) << i;
			EXPECT_NEAR(x[i].y, y[i].y, normal_tolerance) << i;
			EXPECT_NEAR(x[i].z, y[i].z, normal_tolerance) << i;
		}
	};
	near(a.VertexNormal, b.VertexNormal);
	near(a.PrimitiveNormal, b.PrimitiveNormal);
	ASSERT_EQ(a.VertexTangentFrame.size(), b.VertexTangentFrame.size());
	std::vector<Vector3> ta, tb;
	for (size_t i = 0; i < a.VertexTangentFrame.size(); ++i) {
		// Lays T and B out one after the other, so the tangent frames go through the same
		// comparison as the normals.
		ta.insert(ta.end(), {a.VertexTangentFrame[i].T, a.VertexTangentFrame[i].B});
		tb.insert(tb.end(), {b.VertexTangentFrame[i].T, b.VertexTangentFrame[i].B});
	}
	near(ta, tb);
}

Vector3 UnitVector(std::mt19937 &random) {
	std::uniform_real_distribution<float> d(-1.0f, 1.0f);
	Vector3 v(d(random), d(random), d(random));
	// A vector shorter than 0.01 is replaced by the z axis, since normalizing it would divide by
	// almost zero.
	return v.Len2() > 1e-4f ? v.Normalized() : Vector3(0, 0, 1);
}

// A valid geometry with every stored array filled (or not) at random.
Geometry RandomGeometry(std::mt19937 &random) {
	std::uniform_real_distribution<float> f(-1000.0f, 1000.0f);
	const auto coin = [&] { return random() % 2 == 0; };
	Geometry g;
	const uint32_t vertices = 1 + random() % 12;
	g.AllocateVertex(vertices);
	for (auto &v : g.Vertex)
		v = Vector3(f(random), f(random), f(random));
	const uint32_t polygons = 1 + random() % 6;
	g.AllocatePolygon(polygons);
	// Comes before the polygons are set, because their material indices are drawn from the size of
	// this list.
	g.AllocateMaterial(1 + random() % 3);
	for (uint32_t p = 0; p < polygons; ++p)
		g.SetPolygon(p, static_cast<uint8_t>(3 + random() % 3), static_cast<uint8_t>(random() % g.materials.size()));
	// Needs the polygon sizes, which decide how many corners there are: sizes 3 and 5 give 8.
	EXPECT_TRUE(g.AllocatePolygonBinding());
	for (uint32_t p = 0; p < polygons; ++p) {
		std::vector<uint32_t> corners(g.GetPolygonSize(p));
		for (auto &c : corners)
			c = random() % vertices;
		g.SetPolygonBinding(p, corners);
	}
	// Normals, tangent frames, colors and UVs are stored per polygon corner, so they take this
	// count and not the vertex count.
	const uint32_t slots = g.GetBindingCount();
	if (coin()) {
		g.AllocateVertexNormal(slots);
		for (auto &n : g.VertexNormal)
			n = UnitVector(random);
	}
	if (coin()) {
		g.AllocateVertexTangentFrame(slots);
		for (auto &t : g.VertexTangentFrame)
			t = {UnitVector(random), UnitVector(random)};
	}
	if (coin()) {
		g.AllocateVertexColor(slots);
		for (auto &c : g.VertexColor)
			c = qn::Color(f(random), f(random), f(random), f(random));
	}
	// Each channel tosses its own coin, so gaps such as a filled channel 2 after an empty channel
	// 1 do occur.
	for (auto &set : g.uv)
		if (coin()) {
			set.resize(slots);
			for (auto &t : set)
				t = Vector2(f(random), f(random));
		}
	if (coin()) {
		const uint32_t bones = 1 + random() % 3;
		g.AllocateBone(bones);
		for (uint32_t b = 0; b < bones; ++b) {
			g.BoneName[b] = "bone" + std::to_string(b);
			for (auto &row : g.BoneBindPose[b].m)
				for (float &x : row)
					x = f(random);
		}
		// Skinning is per vertex, unlike the corner arrays above.
		g.VertexSkin.resize(vertices);
		for (auto &s : g.VertexSkin)
			for (int i = 0; i < 4; ++i) {
				// The weights are arbitrary bytes and need not add up to anything, as this tests
				// storage alone. The bone indices do stay within the list.
				s.weight[i] = static_cast<uint8_t>(random());
				s.bone_index[i] = static_cast<uint16_t>(random() % bones);
			}
	}
	if (coin()) {
		g.PrimitiveNormal.resize(polygons);
		for (auto &n : g.PrimitiveNormal)
			n = UnitVector(random);
	}
	// Material 1, where there is one, gets an empty name, so an unnamed slot between named ones
	// must survive.
	for (size_t m = 0; m < g.materials.size(); ++m)
		g.materials[m] = m == 1 ? std::string() : "materials/m" + std::to_string(m) + ".mat";
	if (coin())
		g.LodProxy = "lod.bin";
	if (coin())
		g.ShadowProxy = "shadow.bin";
	// 100 is the distance a reader assumes when the document has none, so both the omitted and the
	// written case come up.
	g.LodDistance = coin() ? 100.0f : f(random);
	// Bit 0 is masked off, which leaves 0, 2, 4 or 6: a draw of 7 becomes 6.
	g.flags = static_cast<uint32_t>(random() % 8) & 6u;
	return g;
}

TEST_P(GeometryDocument, RandomValidGeometriesRoundTrip) {
	// The fixed seed makes each run use the same 40 geometries, so a failing index can be
	// reproduced.
	std::mt19937 random(1234);
	// Binary normals are packed into signed bytes, where one step is 1/127, about 0.008. Text
	// forms must give back the exact floats.
	const float tolerance = GetParam().format == qn::DocumentFormatBinary ? 0.02f : 0.0f;
	for (int i = 0; i < 40; ++i) {
		SCOPED_TRACE(i);
		const Geometry g = RandomGeometry(random);
		ASSERT_TRUE(g.Validate());
		auto reader = Write(GetParam().format, g);
		ASSERT_TRUE(reader);
		Geometry read;
		ASSERT_TRUE(Read(*reader, read));
		ExpectSameStored(g, read, tolerance);
		EXPECT_TRUE(read.Validate());
	}
}

TEST_P(GeometryDocument, OnlyChannelOneFilled) {
	Geometry g;
	// An empty channel is written as "EmptySet", which keeps the filled one at index 1 when it is
	// read back.
	g.uv[1] = {Vector2(1, 2), Vector2(3, 4)};
	auto reader = Write(GetParam().format, g);
	ASSERT_TRUE(reader->EnterScopePath("Geometry/UV"));
	EXPECT_EQ(Children(*reader), (std::vector<std::string>{"EmptySet", "Set", "EmptySet", "EmptySet"}));
	// Leaves "UV" and "Geometry", so that Read starts from the root.
	reader->ExitScopes(2);
	Geometry read;
	ASSERT_TRUE(Read(*reader, read));
	EXPECT_TRUE(read.uv[0].empty());
	EXPECT_EQ(read.uv[1], g.uv[1]);
	EXPECT_TRUE(read.uv[2].empty());
	EXPECT_TRUE(read.uv[3].empty());
}

TEST_P(GeometryDocument, SurplusUVSetsAreSkippedAndReadingGoesOn) {
	const bool binary = GetParam().format == qn::DocumentFormatBinary;
	auto reader = Hand(GetParam().format, [&](qn::DocumentWriter &w) {
		{
			qn::DocumentScopeGuard uv(w, "UV");
			for (int c = 0; c < 5; ++c) {
				const float value = static_cast<float>(c);
				if (binary) {
					std::vector<uint8_t> bytes(8);
					// Eight bytes hold one UV pair: x is the channel number and y stays 0. The
					// number shows below which set landed in which channel.
					std::memcpy(bytes.data(), &value, 4);
					WriteBlob(w, "Set", 1, bytes);
				} else {
					qn::DocumentScopeGuard set(w, "Set");
					qn::DocumentScopeGuard element(w, "UV");
					w.WriteFloat("x", value);
					w.WriteFloat("y", 0.5f);
				}
			}
		}
		{
			// Bones and materials follow the surplus set, so they arrive only if the reader leaves
			// "UV" correctly.
			qn::DocumentScopeGuard bone(w, "Bone");
			qn::DocumentScopeGuard name(w, "Name");
			w.WriteString("value", "hip");
		}
		qn::DocumentScopeGuard materials(w, "Materials");
		qn::DocumentScopeGuard material(w, "Material");
		w.WriteString("Name", "m.mat");
	});
	Geometry g;
	ASSERT_TRUE(Read(*reader, g));
	for (int c = 0; c < 4; ++c) {
		ASSERT_EQ(g.uv[c].size(), 1u) << c;
		EXPECT_EQ(g.uv[c][0].x, static_cast<float>(c));
	}
	EXPECT_EQ(g.BoneName, std::vector<std::string>{"hip"});
	EXPECT_EQ(g.materials, std::vector<std::string>{"m.mat"});
	// Five sets are one too many and give one message. The geometry has no name, hence the empty
	// quotes.
	EXPECT_EQ(env.TakeLog(), std::vector<std::string>{"debug: More than 4 UV set in geometry '', ignoring additional sets."});
}

TEST_P(GeometryDocument, MaterialsCountOnlyMaterialScopes) {
	auto reader = Hand(GetParam().format, [&](qn::DocumentWriter &w) {
		qn::DocumentScopeGuard materials(w, "Materials");
		{
			qn::DocumentScopeGuard m(w, "Material");
			w.WriteString("Name", "a");
		}
		{ qn::DocumentScopeGuard other(w, "Other"); }
		{
			qn::DocumentScopeGuard m(w, "Material");
			w.WriteString("Name", "b");
		}
	});
	Geometry g;
	ASSERT_TRUE(Read(*reader, g));
	// Counting child scopes instead would give three entries, with "b" at index 2.
	EXPECT_EQ(g.materials, (std::vector<std::string>{"a", "b"}));
}

TEST_P(GeometryDocument, ShortBindingLeavesNoViewPastTheArray) {
	Geometry g;
	g.AllocateVertex(4);
	g.AllocatePolygon(2);
	g.SetPolygon(0, 3, 0);
	g.SetPolygon(1, 3, 0);
	g.PrimitiveBinding = {0, 1, 2, 3}; // two triangles need six
	auto reader = Write(GetParam().format, g);
	Geometry read;
	ASSERT_TRUE(Read(*reader, read));
	ASSERT_EQ(read.polygons.size(), 2u);
	// The pointer has to lead into the array of the geometry that was read, not of the one that
	// was written.
	EXPECT_EQ(read.polygons[0].binding, read.PrimitiveBinding.data());
	// Polygon 0 takes entries 0 to 2. Polygon 1 would need 3 to 5, but the array ends at 3, so it
	// gets no view at all instead of a partial one.
	EXPECT_EQ(read.polygons[1].binding, nullptr);
	EXPECT_TRUE(read.GetPolygonBinding(1).empty());
	// The derived tables see polygon 0 only.
	const auto vtp = read.ComputeVertexToPolygon();
	ASSERT_EQ(vtp.size(), 4u);
	EXPECT_EQ(vtp[0].count, 1);
	// Vertex 3 is named only by the leftover entry, which belongs to no usable polygon.
	EXPECT_EQ(vtp[3].count, 0);
	EXPECT_EQ(read.ComputePolygonFanMeasure(1), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Forms, GeometryDocument, testing::ValuesIn(kDocumentForms),
	[](const testing::TestParamInfo<qn_test::Form> &info) { return std::string(info.param.name); });

// Its tests use TEST_F and name the binary format themselves, so GetParam has no value in them.
class GeometryBinaryDocument : public GeometryDocument {};

TEST_F(GeometryBinaryDocument, EmptyGeometryHoldsOnlyTheFixedItems) {
	const Geometry g;
	auto reader = Write(qn::DocumentFormatBinary, g);
	ASSERT_TRUE(reader->EnterScope("Geometry"));
	// These three scopes are written even when empty; the other arrays are left out.
	EXPECT_EQ(Children(*reader), (std::vector<std::string>{"Polygon", "UV", "Materials"}));
	float distance = 0;
	// A distance of 100 is the default and is not stored.
	EXPECT_FALSE(reader->ReadFloat("LodDistance", distance));
	ASSERT_TRUE(reader->EnterScope("Polygon"));
	// Starts at a wrong value, so the 0 checked below must come from the document.
	uint32_t count = 7;
	qn::BinaryData data;
	EXPECT_TRUE(reader->ReadUnsigned("Count", count));
	EXPECT_EQ(count, 0u);
	EXPECT_TRUE(reader->ReadBinary("Data", data));
	EXPECT_EQ(data.size, 0u);
	reader->ExitScope();
	ASSERT_TRUE(reader->EnterScope("UV"));
	EXPECT_EQ(Children(*reader), std::vector<std::string>(4, "EmptySet"));
	reader->ExitScope();
	ASSERT_TRUE(reader->EnterScope("Materials"));
	EXPECT_EQ(reader->CountScopes(), 0u);
	reader->ExitScopes(2);

	Geometry read;
	// Shows that a missing distance resets the field to 100 instead of leaving the old value.
	read.LodDistance = 3;
	ASSERT_TRUE(Read(*reader, read));
	EXPECT_EQ(read.LodDistance, 100.0f);
	EXPECT_TRUE(read.polygons.empty());
	EXPECT_TRUE(read.Vertex.empty());
}

TEST_F(GeometryBinaryDocument, NormalsPackIntoSignedBytes) {
	const struct {
		Vector3 normal;
		int8_t bytes[3];
		Vector3 unpacked;
		bool exact;
	} cases[] = {
		{{0.6f, 0, 0.8f}, {76, 0, 101}, Vector3(76, 0, 101).Normalized(), false},
		{{1, 0, 0}, {127, 0, 0}, {1, 0, 0}, true},
		{{0, -1, 0}, {0, -127, 0}, {0, -1, 0}, true},
		{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, true},
	};
	for (const auto &c : cases) {
		int8_t packed[3];
		// Each component is multiplied by 127 and cut to an integer: 0.8 gives 101.6 and so 101,
		// and 0.6 gives 76.2 and so 76. Unpacking normalizes the result, so 101 comes back as
		// 101/126.4, about 0.799. The zero vector stays zero.
		qn::PackNormal(c.normal, packed);
		// The bytes are printed as int, since a stream would show int8_t values as characters.
		EXPECT_EQ(std::memcmp(packed, c.bytes, 3), 0) << int(packed[0]) << " " << int(packed[1]) << " " << int(packed[2]);
		const Vector3 unpacked = qn::UnpackNormal(c.bytes);
		EXPECT_NEAR(unpacked.x, c.unpacked.x, 1e-6f);
		EXPECT_NEAR(unpacked.y, c.unpacked.y, 1e-6f);
		EXPECT_NEAR(unpacked.z, c.unpacked.z, 1e-6f);
		if (c.exact) {
			EXPECT_EQ(unpacked, c.unpacked);
		}
	}
	// Components outside [-1, 1] keep the low 8 bits of their integer part; non-finite ones give 0.
	int8_t packed[3];
	qn::PackNormal(Vector3(2.0f, NAN, 1e30f), packed);
	// 2 times 127 is 254, and that byte reads as -2 when signed.
	EXPECT_EQ(packed[0], static_cast<int8_t>(254));
	EXPECT_EQ(packed[1], 0);
}

TEST_F(GeometryBinaryDocument, ShortDataFillsWhatItHolds) {
	// Four vertices need 48 bytes. These 40 hold ten floats, enough for three vertices and one
	// float more.
	std::vector<uint8_t> bytes(40);
	for (int i = 0; i < 10; ++i) {
		const float value = static_cast<float>(i + 1);
		std::memcpy(bytes.data() + 4 * i, &value, 4);
	}
	auto reader = Hand(qn::DocumentFormatBinary, [&](qn::DocumentWriter &w) { WriteBlob(w, "Vertex", 4, bytes); });
	Geometry g;
	ASSERT_TRUE(Read(*reader, g));
	ASSERT_EQ(g.Vertex.size(), 4u);
	EXPECT_EQ(g.Vertex[0], Vector3(1, 2, 3));
	EXPECT_EQ(g.Vertex[2], Vector3(7, 8, 9));
	// The tenth float is dropped, as a vertex is filled whole or not at all.
	EXPECT_EQ(g.Vertex[3], Vector3());
}

TEST_F(GeometryBinaryDocument, ShortPolygonDataFailsTheRead) {
	// Three polygons at two bytes each need six bytes, and there are five. Unlike short vertex
	// data, this fails the whole read.
	auto reader = Hand(qn::DocumentFormatBinary, [&](qn::DocumentWriter &w) { WriteBlob(w, "Polygon", 3, {3, 0, 3, 0, 3}); });
	Geometry g;
	EXPECT_FALSE(Read(*reader, g));
}

TEST_F(GeometryBinaryDocument, CountsBeyondTheDocumentAreRefusedBeforeAllocating) {
	// A document of some 200 bytes demanding four billion records of each kind.
	auto reader = Hand(qn::DocumentFormatBinary, [&](qn::DocumentWriter &w) {
		WriteBlob(w, "Vertex", 0xFFFFFFFFu, std::vector<uint8_t>(12, 0x41));
		WriteBlob(w, "PrimitiveBinding", 0xFFFFFFFFu, {});
		qn::DocumentScopeGuard uv(w, "UV");
		WriteBlob(w, "Set", 0xFFFFFFFFu, std::vector<uint8_t>(8));
	});
	Geometry g;
	// Gives the refused array something to keep. The document's bytes would decode to other
	// numbers, so a partial read would show.
	g.Vertex = {Vector3(5, 6, 7)};
	ASSERT_TRUE(Read(*reader, g));
	// A refused array keeps its content and reading goes on.
	EXPECT_EQ(g.Vertex, std::vector<Vector3>{Vector3(5, 6, 7)});
	EXPECT_TRUE(g.PrimitiveBinding.empty());
	EXPECT_TRUE(g.uv[0].empty());

	auto polygons = Hand(qn::DocumentFormatBinary, [&](qn::DocumentWriter &w) { WriteBlob(w, "Polygon", 0xFFFFFFFFu, {3, 0}); });
	// The polygon list is the exception to reading on: an impossible count there makes Read fail.
	EXPECT_FALSE(Read(*polygons, g));
	EXPECT_TRUE(g.polygons.empty());
}

class GeometryTextDocument : public GeometryDocument {};

TEST_P(GeometryTextDocument, PolygonCountMustMatchItsShapes) {
	const struct {
		uint32_t count;
		int shapes;
		bool ok;
	} cases[] = {{2, 3, false}, {0xFFFFFFFFu, 1, false}, {2, 2, true}};
	// Too many shapes for the count, far too few, and a match. The second case must fail without
	// reserving room for four billion polygons.
	for (const auto &c : cases) {
		auto reader = Hand(GetParam().format, [&](qn::DocumentWriter &w) {
			qn::DocumentScopeGuard polygon(w, "Polygon");
			w.WriteUnsigned("Count", c.count);
			for (int i = 0; i < c.shapes; ++i) {
				qn::DocumentScopeGuard shape(w, "Shape");
				w.WriteUnsigned("Size", 3);
				// Just the first shape names a material, so the second shows that a missing one
				// reads as 0.
				if (i == 0)
					w.WriteUnsigned("Material", 2);
			}
		});
		Geometry g;
		EXPECT_EQ(Read(*reader, g), c.ok) << c.count;
		if (!c.ok) {
			// A mismatch leaves no polygons behind, not even those whose shapes were present.
			EXPECT_TRUE(g.polygons.empty());
			continue;
		}
		ASSERT_EQ(g.polygons.size(), 2u);
		EXPECT_EQ(g.GetPolygonMaterial(0), 2);
		EXPECT_EQ(g.GetPolygonMaterial(1), 0);
		EXPECT_EQ(g.GetPolygonSize(1), 3);
	}
}

// Picked by position, so this depends on the order of kDocumentForms: the entries at 1 and 2 have
// to be the text forms, whose polygons are "Shape" scopes instead of packed data.
const qn_test::Form kTextForms[] = {kDocumentForms[1], kDocumentForms[2]};
INSTANTIATE_TEST_SUITE_P(Forms, GeometryTextDocument, testing::ValuesIn(kTextForms),
	[](const testing::TestParamInfo<qn_test::Form> &info) { return std::string(info.param.name); });

} // namespace
