// The mesh asset: sizing, polygon bindings, per-slot setters, material merging, validation and
// copies.

#include "engine/assets/geometry.h"

#include "tests/support/asset_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qn::Geometry;
using qn::Vector2;
using qn::Vector3;

// Each test gets a fresh environment. Its TakeLog() hands over the messages gathered so far and
// empties the store, so every exact comparison covers only what was logged since the previous
// call.
class GeometryTest : public testing::Test {
protected:
	// Polygons of the given sizes with bindings allocated.
	static Geometry WithPolygons(const std::vector<uint8_t> &sizes) {
		Geometry g;
		g.AllocatePolygon(static_cast<uint32_t>(sizes.size()));
		// Sizes have to be set before the bindings are allocated, because the binding array gets
		// one slot per corner: {3, 3, 4} gives 10 slots.
		for (uint32_t p = 0; p < sizes.size(); ++p)
			g.SetPolygon(p, sizes[p], 0);
		// EXPECT_ is needed here: a fatal ASSERT_ returns without a value and cannot be used in a
		// function that returns a Geometry.
		EXPECT_TRUE(g.AllocatePolygonBinding());
		return g;
	}

	qn_test::AssetEnvironment env;
};

TEST_F(GeometryTest, BindingViewsStartAtTheSumOfTheSizesBefore) {
	Geometry g = WithPolygons({3, 3, 4});
	ASSERT_EQ(g.PrimitiveBinding.size(), 10u);
	EXPECT_EQ(g.GetBindingCount(), 10u);
	// Running sums of the sizes before each polygon: 0, then 3, then 3 + 3 = 6.
	const size_t expected[] = {0, 3, 6};
	for (size_t p = 0; p < 3; ++p)
		EXPECT_EQ(g.polygons[p].binding, g.PrimitiveBinding.data() + expected[p]) << p;
	// The polygon's view and PrimitiveBinding share storage, so the first corner written to
	// polygon 2 must appear in slot 6.
	ASSERT_TRUE(g.SetPolygonBinding(2, std::vector<uint32_t>{7, 8, 9, 1}));
	EXPECT_EQ(g.GetPolygonBinding(2), (std::vector<uint32_t>{7, 8, 9, 1}));
	EXPECT_EQ(g.PrimitiveBinding[6], 7u);
	EXPECT_TRUE(g.GetPolygonBinding(3).empty());
}

TEST_F(GeometryTest, AllocatingBindingsOfNoCornersFails) {
	// Five polygons that were never given a size and no polygons at all both add up to zero
	// corners, and both must be refused with the polygon count in the message.
	for (uint32_t count : {5u, 0u}) {
		Geometry g;
		g.AllocatePolygon(count);
		EXPECT_FALSE(g.AllocatePolygonBinding());
		EXPECT_TRUE(g.PrimitiveBinding.empty());
		const auto log = env.TakeLog();
		ASSERT_EQ(log.size(), 1u);
		EXPECT_EQ(log[0], "error: Geometry polygons appear to not have been initialized (" + std::to_string(count) +
							  " polygon referencing 0 vertices)");
	}
}

TEST_F(GeometryTest, SetPolygonBindingRefusals) {
	Geometry g = WithPolygons({3, 3, 3});
	Geometry unbound;
	unbound.AllocatePolygon(1);
	unbound.SetPolygon(0, 3, 0);
	// Long enough for the largest count in the table, so a call that wrongly got through would
	// still read valid memory.
	const uint32_t four[] = {1, 2, 3, 4};
	const struct {
		Geometry *geometry;
		uint32_t polygon;
		uint32_t count;
		std::string message;
	} cases[] = {
		{&g, 7, 3, "Invalid SetPolygonBinding call to polygon 7 (3 declared)"},
		{&g, 1, 4, "Invalid SetPolygonBinding call to polygon 1 (4 indices passed for a polygon with 3 vertices)"},
		{&unbound, 0, 3,
			"Invalid SetPolygonBinding call to polygon 0 (no vertex binding memory, AllocatePolygonBinding() seems to "
			"have failed)"},
	};
	for (const auto &c : cases) {
		// A refused call must leave the whole array as it was, not just return false.
		const std::vector<uint32_t> before = c.geometry->PrimitiveBinding;
		EXPECT_FALSE(c.geometry->SetPolygonBinding(c.polygon, c.count, four));
		EXPECT_EQ(c.geometry->PrimitiveBinding, before);
		EXPECT_EQ(env.TakeLog(), std::vector<std::string>{"error: " + c.message});
	}
}

TEST_F(GeometryTest, ReallocatingPolygonsDropsTheOldViews) {
	Geometry g = WithPolygons({3});
	g.AllocatePolygon(2);
	EXPECT_TRUE(g.PrimitiveBinding.empty());
	// The size survives the reallocation, so a count of 3 still matches polygon 0. Only the
	// dropped view can make the call below fail.
	EXPECT_EQ(g.GetPolygonSize(0), 3);
	const uint32_t corners[] = {0, 1, 2};
	// The emptied array must not be written through a view into its kept storage.
	EXPECT_FALSE(g.SetPolygonBinding(0, 3, corners));
	env.TakeLog();
}

TEST_F(GeometryTest, OutOfRangeAccessGivesZeroAndFalse) {
	Geometry g = WithPolygons({3});
	// Two vertices make index 2 the first one out of range.
	g.AllocateVertex(2);
	EXPECT_FALSE(g.SetVertex(2, Vector3(1, 1, 1)));
	EXPECT_EQ(g.GetVertex(2), Vector3());
	// Normals were never allocated, so even slot 0 is out of range for both the setter and the
	// getter.
	EXPECT_FALSE(g.SetVertexNormal(0, Vector3(1, 0, 0)));
	EXPECT_EQ(g.GetVertexNormal(0), Vector3());
	EXPECT_EQ(g.GetVertexColor(0), qn::Color());
	EXPECT_EQ(g.GetVertexUV(4, 0), Vector2());
	EXPECT_FALSE(g.SetPolygon(1, 3, 0));
	EXPECT_EQ(g.GetPolygonSize(1), 0);
	EXPECT_EQ(g.GetPolygonMaterial(1), 0);
	// Four channels is the limit. Asking for five allocates none of them rather than the first
	// four.
	EXPECT_FALSE(g.AllocateUVChannels(5, 3));
	EXPECT_EQ(g.GetUVCount(), 0u);
	EXPECT_TRUE(g.AllocateUVChannels(4, 3));
	EXPECT_EQ(g.GetUVCount(), 4u);
	// The count is of channels that hold data, not of the highest one in use: with only channel 2
	// left it is 1.
	g.uv[0].clear();
	g.uv[1].clear();
	g.uv[3].clear();
	EXPECT_EQ(g.GetUVCount(), 1u);
}

TEST_F(GeometryTest, PerSlotSettersStartAtThePolygonsFirstSlotAndNeverPassTheArray) {
	Geometry g = WithPolygons({3, 4, 3});
	g.AllocateVertexColor(g.GetBindingCount());
	ASSERT_TRUE(g.AllocateUVChannels(2, g.GetBindingCount()));
	// Polygon 1 starts at slot 3, and 4 + 3 = 7 colours fill slots 3 to 9, the ends of polygons 1
	// and 2. Slot 2 belongs to polygon 0 and must stay untouched.
	const std::vector<qn::Color> two_polygons(7, qn::Color(1, 0, 0, 1));
	// One call may fill several consecutive polygons.
	EXPECT_TRUE(g.SetPolygonVertexColor(1, two_polygons));
	EXPECT_EQ(g.GetVertexColor(2), qn::Color());
	EXPECT_EQ(g.GetVertexColor(3), qn::Color(1, 0, 0, 1));
	EXPECT_EQ(g.GetVertexColor(9), qn::Color(1, 0, 0, 1));

	// More values than the room left: refused, nothing written.
	const std::vector<Vector2> too_many(8, Vector2(5, 5));
	// Eight values from slot 3 would need slots 3 to 10, one past the last slot, 9.
	EXPECT_FALSE(g.SetPolygonVertexUV(1, 1, too_many));
	for (uint32_t s = 0; s < 10; ++s)
		EXPECT_EQ(g.GetVertexUV(1, s), Vector2()) << s;
	// Polygon 2 starts at slot 7 and has room for three values, so four are refused. The next two
	// calls name a channel and a polygon that do not exist.
	EXPECT_FALSE(g.SetPolygonVertexColor(2, std::vector<qn::Color>(4)));
	EXPECT_FALSE(g.SetPolygonVertexUV(4, 0, std::vector<Vector2>(1)));
	EXPECT_FALSE(g.SetPolygonVertexUV(0, 3, std::vector<Vector2>(1)));
	// An array that was never sized takes nothing.
	EXPECT_FALSE(g.SetPolygonVertexUV(2, 0, std::vector<Vector2>(3)));
	EXPECT_TRUE(g.SetPolygonVertexUV(0, 2, std::vector<Vector2>(3, Vector2(1, 2))));
	EXPECT_EQ(g.GetVertexUV(0, 7), Vector2(1, 2));
}

TEST_F(GeometryTest, MergeMaterialsKeepsTheFirstOfEachName) {
	Geometry g = WithPolygons({3, 3, 3, 3, 3});
	g.name = "crate";
	g.materials = {"A", "B", "A", "C", "B"};
	// Each polygon starts on its own slot, so the remapping of every slot can be read back from
	// the polygons.
	for (uint32_t p = 0; p < 5; ++p)
		g.SetPolygonMaterial(p, static_cast<uint8_t>(p));
	EXPECT_EQ(g.MergeMaterials(), 2u);
	EXPECT_EQ(g.materials, (std::vector<std::string>{"A", "B", "C"}));
	// Slots 2 and 4 repeat "A" and "B" and fold into 0 and 1. "C" is no duplicate but moves from 3
	// to 2 because the slot before it went away, so its polygon must follow.
	const uint8_t expected[] = {0, 1, 0, 2, 1};
	for (uint32_t p = 0; p < 5; ++p)
		EXPECT_EQ(g.GetPolygonMaterial(p), expected[p]) << p;
	EXPECT_EQ(env.TakeLog(), (std::vector<std::string>{"debug: Merging materials in geometry 'crate'",
								 "debug: Done, merged 2 material slot(s)"}));

	// With nothing to merge, not even the opening debug line is logged.
	g.materials = {"only"};
	EXPECT_EQ(g.MergeMaterials(), 0u);
	EXPECT_TRUE(env.TakeLog().empty());
}

TEST_F(GeometryTest, ValidateReportsEachBrokenInvariant) {
	Geometry empty;
	EXPECT_TRUE(empty.Validate());
	EXPECT_TRUE(env.TakeLog().empty());

	Geometry g = WithPolygons({3, 3});
	g.name = "g";
	g.AllocateVertex(3);
	g.materials = {"m"};
	g.SetPolygonBinding(0, std::vector<uint32_t>{0, 1, 2});
	g.SetPolygonBinding(1, std::vector<uint32_t>{2, 1, 0});
	// The two triangles have six corners. Five colours and four UVs are reported, while the six
	// normals match and add no message.
	g.AllocateVertexColor(5);
	g.AllocateVertexNormal(6);
	g.uv[2].resize(4);
	EXPECT_FALSE(g.Validate());
	EXPECT_EQ(env.TakeLog(), (std::vector<std::string>{"error: Geometry 'g' error: expected 6 vertex colors, 5 found",
								 "error: Geometry 'g' error: expected 6 UV coordinates in channel 2, 4 found"}));

	// An empty channel counts as absent, so clearing these two removes their errors and leaves
	// only the index checks to fail.
	g.VertexColor.clear();
	g.uv[2].clear();
	g.SetPolygonBinding(1, std::vector<uint32_t>{2, 9, 0});
	g.SetPolygonMaterial(0, 1);
	EXPECT_FALSE(g.Validate());
	EXPECT_EQ(env.TakeLog(),
		(std::vector<std::string>{"error: Geometry 'g' error: polygon 0 is referencing material 1 but only 1 materials exist",
			"error: Geometry 'g' error: polygon 1 is referencing vertex 9 but only 3 vertices exist"}));

	// The polygon has three corners but no binding array. That is reported alone, with no corner
	// looked up.
	Geometry unbound;
	unbound.name = "u";
	unbound.AllocatePolygon(1);
	unbound.SetPolygon(0, 3, 0);
	unbound.materials = {"m"};
	EXPECT_FALSE(unbound.Validate());
	EXPECT_EQ(env.TakeLog(), (std::vector<std::string>{"error: Geometry 'u' error: AllocatePolygonBinding() was either "
														 "not called, or called before the geometry polygons were configured"}));
}

TEST_F(GeometryTest, ValidationStopsAfterThirtyTwoErrors) {
	// Forty bad polygons exceed the limit of 32 errors, so the log ends with 32 polygon messages
	// and one closing line, 33 in all.
	std::vector<uint8_t> sizes(40, 3);
	Geometry g = WithPolygons(sizes);
	g.name = "many";
	g.materials = {"a", "b"};
	for (uint32_t p = 0; p < 40; ++p)
		g.SetPolygonMaterial(p, 3);
	// Every corner also names a vertex that does not exist: those checks must not run.
	EXPECT_FALSE(g.Validate());
	const auto log = env.TakeLog();
	ASSERT_EQ(log.size(), 33u);
	for (uint32_t p = 0; p < 32; ++p)
		EXPECT_EQ(log[p], "error: Geometry 'many' error: polygon " + std::to_string(p) +
							  " is referencing material 3 but only 2 materials exist");
	EXPECT_EQ(log[32], "error: Too many errors in geometry 'many', aborting validation");
}

TEST_F(GeometryTest, CopiesPointIntoTheirOwnBinding) {
	// Held by pointer so that the source can be destroyed while its copies are still in use.
	auto source = std::make_unique<Geometry>(WithPolygons({3, 4}));
	source->SetPolygonBinding(1, std::vector<uint32_t>{4, 5, 6, 7});
	Geometry copy(*source);
	Geometry assigned;
	assigned = *source;
	for (Geometry *g : {&copy, &assigned}) {
		ASSERT_EQ(g->polygons.size(), 2u);
		EXPECT_EQ(g->polygons[0].binding, g->PrimitiveBinding.data());
		EXPECT_EQ(g->polygons[1].binding, g->PrimitiveBinding.data() + 3);
	}
	source.reset(); // a view into the source would now dangle (ASan would catch a read)
	EXPECT_EQ(copy.GetPolygonBinding(1), (std::vector<uint32_t>{4, 5, 6, 7}));
	EXPECT_TRUE(copy.SetPolygonBinding(0, std::vector<uint32_t>{1, 2, 3}));
	// The write to the copy must not reach the other one, whose polygon 0 still has the zeros its
	// bindings were allocated with.
	EXPECT_EQ(assigned.GetPolygonBinding(0), (std::vector<uint32_t>{0, 0, 0}));

	// A source whose views were dropped gives a copy without views.
	Geometry stale = WithPolygons({3});
	// Allocating again drops the view but keeps the size, so a copy that rebuilt views from sizes
	// alone would point into an empty array.
	stale.AllocatePolygon(1);
	Geometry stale_copy(stale);
	EXPECT_EQ(stale_copy.polygons[0].binding, nullptr);
}

} // namespace
