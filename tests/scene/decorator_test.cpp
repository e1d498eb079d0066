/*
 * Checks the instanced decorator from its packed records and side file, through the cell tree, to
 * the primitives it pushes. The tree and drawing tests share one path: the fixture makes a
 * decorator from a geometry and positions, a push or a frustum test builds the dirty tree, and R()
 * then opens the renderable's instances, cells and indices for inspection. Bounds stay a zero box
 * until such a call has run. Log text is part of the tested behaviour, and reading the captured
 * lines also removes them, so several tests drain the log just before the call whose messages they
 * compare.
 */
#include "scene/components/decorator.h"

#include "files/file_system.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "tests/scene/decorator_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace qn_test;
using qn::Matrix4;
using qn::MinMax;
using qn::Vector3;

namespace {

// The bounds expected while there is no tree, be it not yet built or impossible to build.
const MinMax kZeroBox(Vector3(0.f, 0.f, 0.f), Vector3(0.f, 0.f, 0.f));

// Widened to int so that a failed comparison prints numbers instead of characters.
std::vector<int> Axes(const qn::DecoratorInstance &instance) { return {instance.axes, instance.axes + 9}; }

// The count goes in as four bytes, lowest first, whatever the host's order: Bytes("DEC1", 2) is
// DEC1 followed by 02 00 00 00.
std::string Bytes(const std::string &head, uint32_t count, const std::string &tail = {}) {
	std::string bytes = head;
	for (int i = 0; i < 4; ++i)
		bytes.push_back(char((count >> (8 * i)) & 0xFF));
	return bytes + tail;
}

// One 21-byte record: identity axes and the position.
std::string Record(float x, float y, float z) {
	// A brace list keeps the zero bytes; a plain literal would end at the first of them. Nine axis
	// bytes and three 4-byte floats make the 21.
	std::string r = {127, 0, 0, 0, 127, 0, 0, 0, 127};
	for (const float v : {x, y, z}) {
		char b[4];
		std::memcpy(b, &v, 4);
		r.append(b, 4);
	}
	return r;
}

// The flush comes first so that lines still on their way are captured too. Tests also call this
// with the result unused, to discard what earlier steps logged.
std::vector<std::string> Lines() {
	qn::flush_log();
	return LogCapture::get().take();
}

// The error lines among them.
std::vector<std::string> Errors() {
	// Goes through Lines(), so the lines that are not errors are consumed as well and cannot be
	// looked at afterwards.
	std::vector<std::string> errors;
	for (const std::string &line : Lines())
		if (line.rfind("error: ", 0) == 0)
			errors.push_back(line);
	return errors;
}

bool Contains(const std::vector<std::string> &lines, const std::string &line) {
	return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// `count` positions spread along x with `step` between them, centred on `centre`.
std::vector<Vector3> Row(uint32_t count, float step, const Vector3 &centre = Vector3(0.f, 0.f, 0.f)) {
	std::vector<Vector3> positions;
	// The offset of half the row puts the middle on `centre`: Row(3, 1) gives x = -1, 0, 1, and an
	// even count straddles it, Row(2, 3) giving -1.5 and 1.5.
	for (uint32_t i = 0; i < count; ++i)
		positions.push_back(centre + Vector3((float(i) - float(count - 1) * 0.5f) * step, 0.f, 0.f));
	return positions;
}

// Every index appears once, in leaves of at most 63, and every inner cell has two children.
void ExpectSoundTree(const qn::DecoratorRenderable &r) {
	// One counter per instance. A leaf's a and b are a half-open range into `indices`, while an
	// inner cell's are its children, where a negative value would mean a missing child.
	std::vector<int> seen(r.instances.size(), 0);
	for (const qn::DecoratorCell &cell : r.cells) {
		if (cell.leaf) {
			EXPECT_LT(cell.b - cell.a, 64);
			EXPECT_LT(cell.a, cell.b);
			for (int32_t i = cell.a; i < cell.b; ++i)
				++seen[r.indices[size_t(i)]];
		} else {
			EXPECT_GE(cell.a, 0);
			EXPECT_GE(cell.b, 0);
		}
	}
	// Counting the ones catches both faults at once: an index no leaf holds leaves a 0, one held
	// by two leaves leaves a 2.
	EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ptrdiff_t(seen.size()));
}

class DecoratorTest : public testing::Test, public DecoratorFixture {
protected:
	// Gives the tests the internal state that the component's own interface does not show; the
	// decorator must have a renderable, since the pointer is dereferenced directly.
	qn::DecoratorRenderable &R(qn::Decorator &d) { return *d.GetDecoratorRenderable(); }
};

} // namespace

// --- instance records ---

TEST_F(DecoratorTest, InstancesKeepTheAxesAsBytesAndThePositionAsFloats) {
	// `decoded` is kept apart from `world` because encoding loses information: it holds what must
	// come back, not what went in.
	struct Case {
		const char *what;
		Matrix4 world;
		std::vector<int> axes;
		Matrix4 decoded;
	};
	// The axes are the matrix columns, so m[2][0] is the third byte. 2.5 and -7 clamp to 127 and
	// -127; -0.5 x 127 = -63.5 truncates towards zero to -63, which decodes to -63/127, about
	// -0.496.
	Matrix4 scaled = At(0.f);
	scaled.m[0][0] = 2.5f;  // X axis, x
	scaled.m[1][1] = -0.5f; // Y axis, y
	scaled.m[2][0] = -7.f;  // X axis, z
	Matrix4 scaled_back = scaled;
	scaled_back.m[0][0] = 1.f;
	scaled_back.m[1][1] = -63.f / 127.f;
	scaled_back.m[2][0] = -1.f;
	// A rotation that is not symmetric, so a row-by-row encoder would be caught: it would give 0,
	// 0, 127, 127, 0, 0, 0, 127, 0. Components of 0 and 1 survive exactly, hence the same matrix
	// is expected back.
	Matrix4 columns = At(0.f);
	columns.SetAxisX(Vector3(0.f, 1.f, 0.f));
	columns.SetAxisY(Vector3(0.f, 0.f, 1.f));
	columns.SetAxisZ(Vector3(1.f, 0.f, 0.f));
	const Case cases[] = {
		{"identity at (1, 2, 3)", At(1.f, 2.f, 3.f), {127, 0, 0, 0, 127, 0, 0, 0, 127}, At(1.f, 2.f, 3.f)},
		{"components past 1 clamp, -0.5 truncates", scaled, {127, 0, -127, 0, -63, 0, 0, 0, 127}, scaled_back},
		{"columns in order X, Y, Z", columns, {0, 127, 0, 0, 0, 127, 127, 0, 0}, columns},
	};
	for (const Case &c : cases) {
		const qn::DecoratorInstance instance = qn::DecoratorInstance::Encode(c.world);
		EXPECT_EQ(Axes(instance), c.axes) << c.what;
		EXPECT_EQ(instance.position, c.world.GetTranslation()) << c.what;
		const Matrix4 decoded = instance.Decode();
		// Column 3 holds the translation, so this covers the three axes and the position together.
		for (int row = 0; row < 3; ++row)
			for (int column = 0; column < 4; ++column)
				EXPECT_FLOAT_EQ(decoded.m[row][column], c.decoded.m[row][column]) << c.what << " " << row << column;
	}
}

// --- the side file ---

TEST_F(DecoratorTest, AnEmptyFileIsTheHeaderAloneAndLoadsNothing) {
	auto decorator = std::make_shared<qn::Decorator>();
	ASSERT_TRUE(decorator->SaveData("@mem/empty.dec"));
	std::vector<char> bytes;
	ASSERT_TRUE(env.env.files.FileToData("@mem/empty.dec", bytes));
	EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Bytes("DEC1", 0));

	auto loaded = std::make_shared<qn::Decorator>();
	EXPECT_TRUE(loaded->LoadData("@mem/empty.dec"));
	EXPECT_TRUE(R(*loaded).instances.empty());
	EXPECT_TRUE(Errors().empty());
}

TEST_F(DecoratorTest, ThousandInstancesRoundTripAndJoinThoseHeld) {
	auto source = std::make_shared<qn::Decorator>();
	std::vector<qn::DecoratorInstance> expected;
	for (int i = 0; i < 1000; ++i) {
		Matrix4 world = At(float(i) * 0.25f, float(i % 7), -float(i % 13));
		// Varies the x of the Y axis through -0.4, -0.2, 0, 0.2 and 0.4, so that neighbouring
		// records differ in their axes too and a shifted read cannot go unnoticed.
		world.m[0][1] = float(i % 5) / 5.f - 0.4f;
		source->AddInstance(world);
		expected.push_back(qn::DecoratorInstance::Encode(world));
	}
	ASSERT_TRUE(source->SaveData("@mem/field.dec"));
	// Four bytes of magic, four of count, then the records without padding between them: 21008
	// bytes.
	EXPECT_EQ(env.env.files.FileSize("@mem/field.dec"), 8 + 21 * 1000);

	auto target = Decorator(UnitGeometry(), {Vector3(9.f, 9.f, 9.f), Vector3(8.f, 8.f, 8.f)});
	// A copy, not a reference, because the load appends to this same vector.
	const std::vector<qn::DecoratorInstance> held = R(*target).instances;
	ASSERT_TRUE(target->LoadData("@mem/field.dec"));
	const std::vector<qn::DecoratorInstance> &all = R(*target).instances;
	ASSERT_EQ(all.size(), 1002u);
	for (size_t i = 0; i < all.size(); ++i) {
		// Loading appends: the two held instances keep places 0 and 1, and record n of the file
		// lands at n + 2.
		const qn::DecoratorInstance &want = i < 2 ? held[i] : expected[i - 2];
		EXPECT_EQ(Axes(all[i]), Axes(want)) << i;
		EXPECT_EQ(all[i].position, want.position) << i;
	}
	// Thinning would drop some of the distant instances and hide whether all of them reached the
	// tree.
	target->SetDecimate(false);
	EXPECT_EQ(PushFrom(*target, At(0.f, 0.f, -10.f)).size(), 1002u) << "the loaded instances are drawn";
}

// Every way a file can be refused: the message names the path or the four bytes read, and the
// instances held stay as they were.
TEST_F(DecoratorTest, BrokenFilesAreRefusedWithTheirMessageAndAppendNothing) {
	struct Case {
		const char *what;
		std::string bytes; // empty: no file at all
		std::string message;
	};
	const std::string read_error = "error: Cannot read decorator data from '@mem/broken.dec'";
	const Case cases[] = {
		{"no file", "", read_error},
		{"wrong magic", Bytes("DEC2", 0), "error: Unsupported decorator data format 'DEC2'"},
		{"shorter than the magic", "DE", "error: Unsupported decorator data format 'DE'"},
		{"no count", std::string("DEC1\x01\0", 6), read_error},
		{"a count of 0xFFFFFFFF in 12 bytes", Bytes("DEC1", 0xFFFFFFFFu, std::string("\x7f\0\0\0", 4)), read_error},
		{"cut in the middle of the second record", Bytes("DEC1", 2, Record(1, 2, 3) + Record(4, 5, 6).substr(0, 10)),
			read_error},
		{"one record short", Bytes("DEC1", 3, Record(1, 2, 3) + Record(4, 5, 6)), read_error},
	};
	for (const Case &c : cases) {
		// Each round starts without a file, so that empty `bytes` really means a missing one and
		// no round reads what another wrote.
		env.env.files.Delete("@mem/broken.dec");
		if (!c.bytes.empty())
			env.env.write_file("broken.dec", c.bytes);
		auto decorator = Decorator(UnitGeometry(), {Vector3(1.f, 1.f, 1.f)});
		PushFrom(*decorator, At(0.f)); // builds the tree: a refused load must leave it clean
		// Discards what building the tree logged, so that the list compared below holds the load's
		// own message and nothing else.
		Lines();
		EXPECT_FALSE(decorator->LoadData("@mem/broken.dec")) << c.what;
		EXPECT_EQ(Errors(), std::vector<std::string>{c.message}) << c.what;
		EXPECT_EQ(R(*decorator).instances.size(), 1u) << c.what;
		// The capacity gives away an early reserve: a count of 0xFFFFFFFF taken at its word would
		// ask for over four thousand million instances before the short file was noticed.
		EXPECT_LE(R(*decorator).instances.capacity(), 16u) << c.what << ": nothing reserved for the count";
		EXPECT_FALSE(R(*decorator).dirty) << c.what;
	}
}

TEST_F(DecoratorTest, ASaveThatCannotBeWrittenSaysSoAndFails) {
	auto decorator = Decorator(UnitGeometry(), {Vector3(1.f, 1.f, 1.f)});
	Lines();
	EXPECT_FALSE(decorator->SaveData("@nowhere/field.dec"));
	// Searches for the line instead of comparing the whole list, so other messages logged during
	// the save do not matter.
	EXPECT_TRUE(Contains(Lines(), "error: Cannot save decorator data to '@nowhere/field.dec'"));
}

// --- the cell tree ---

TEST_F(DecoratorTest, SixtyThreeInstancesWithinTheirSizesMakeOneLeafAndSixtyFourSplit) {
	// A range becomes a leaf when it has fewer than 64 instances and they are spread no wider than
	// their count times the geometry's size, here 1. The three fields below each isolate one side
	// of that rule.
	auto geometry = UnitGeometry();
	auto one_leaf = Decorator(geometry, Row(63, 1.f)); // spread 62 <= 63 x 1
	PushFrom(*one_leaf, At(0.f));
	ASSERT_EQ(R(*one_leaf).cells.size(), 1u);
	EXPECT_EQ(R(*one_leaf).cells[0].leaf, 1);

	auto spread = Decorator(geometry, Row(2, 3.f)); // spread 3 > 2 x 1
	PushFrom(*spread, At(0.f));
	// The root and one leaf for each of the two instances.
	EXPECT_EQ(R(*spread).cells.size(), 3u);

	// The spread is only 63 x 0.01 = 0.63, far below 64 x 1, so the count alone forces this split.
	auto split = Decorator(geometry, Row(64, 0.01f)); // tightly packed, but 64
	PushFrom(*split, At(0.f));
	EXPECT_GT(R(*split).cells.size(), 1u);
	ExpectSoundTree(R(*split));
}

TEST_F(DecoratorTest, TheWorldBoundsAreTheRootsAndNeedABuiltTree) {
	auto decorator = Decorator(UnitGeometry(), Row(500, 2.f, Vector3(0.f, 3.f, 0.f)));
	qn::Renderable &renderable = *decorator->GetRenderable();
	// Asking for the bounds does not build the tree; the frustum test on the next line does, and
	// the order of these two checks is what shows it.
	EXPECT_EQ(renderable.GetWorldMinMax(), kZeroBox) << "not built yet";
	EXPECT_EQ(renderable.TestFrustum(Everything()), 1);
	const qn::DecoratorRenderable &r = R(*decorator);
	ASSERT_GT(r.cells.size(), 3u);
	// Children are appended before their parent, so the root comes last and the first cell is a
	// leaf.
	EXPECT_EQ(r.root, int32_t(r.cells.size() - 1)) << "cells are appended in post-order";
	EXPECT_EQ(r.cells[0].leaf, 1);
	const MinMax bounds = renderable.GetWorldMinMax();
	EXPECT_EQ(bounds, r.cells[size_t(r.root)].bounds);
	// 500 positions two apart run from x = -499 to 499, and half the unit geometry is added on
	// every side.
	EXPECT_EQ(bounds, MinMax(Vector3(-499.5f, 2.5f, -.5f), Vector3(499.5f, 3.5f, .5f)));
	ExpectSoundTree(r);
}

// Both halves of the precondition are tested apart: instances without a geometry, then a geometry
// without instances. The frustum test, which would otherwise build, reports 0 and leaves no cells.
TEST_F(DecoratorTest, NoGeometryOrNoInstanceBuildsNothingAndDrawsNothing) {
	auto no_geometry = Decorator(nullptr, Row(10, 1.f));
	auto no_instance = Decorator(UnitGeometry(), {});
	for (auto *d : {no_geometry.get(), no_instance.get()}) {
		EXPECT_EQ(d->GetRenderable()->TestFrustum(Everything()), 0);
		EXPECT_TRUE(R(*d).cells.empty());
		EXPECT_EQ(d->GetRenderable()->GetWorldMinMax(), kZeroBox);
	}
}

TEST_F(DecoratorTest, TheRebuildSaysWhatItBuilt) {
	auto decorator = Decorator(UnitGeometry(), Row(100, 1.f));
	// The statistics are a debug line, so the level is raised just for the rebuild and put back
	// before anything is checked.
	qn::set_log_level(kEveryLogLevel);
	decorator->GetRenderable()->TestFrustum(Everything());
	const std::vector<std::string> lines = Lines();
	qn::set_log_level(qn::LogLevel::Default);
	const qn::DecoratorRenderable &r = R(*decorator);
	// The total counts the instances and cells at their size in memory, not the 21 bytes of a file
	// record, plus four bytes for each index.
	const size_t bytes = 100 * sizeof(qn::DecoratorInstance) + r.cells.size() * sizeof(qn::DecoratorCell) + 100 * 4;
	const std::string line = "Decorator statistics: 100 instances, " + std::to_string(r.cells.size()) + " nodes, " +
		std::to_string(bytes) + " bytes";
	EXPECT_TRUE(Contains(lines, "debug: " + line)) << testing::PrintToString(lines);
}

// Ranges a midpoint cannot separate end in leaves or index halves instead of descending forever.
TEST_F(DecoratorTest, InstancesAMidpointCannotSeparateStillBuildAndDraw) {
	// A thousand at one point.
	auto stacked = Decorator(UnitGeometry(), std::vector<Vector3>(1000, Vector3(5.f, 5.f, 5.f)));
	// With zero spread, a midpoint leaves all of them on one side. Halving by index still ends:
	// 500, 250, 125, then 62 or 63, which fit a leaf.
	stacked->SetDecimate(false);
	EXPECT_EQ(PushFrom(*stacked, At(0.f)).size(), 1000u);
	ExpectSoundTree(R(*stacked));

	// A flat geometry (no height) and pairs at one point, the pairs at different heights: the
	// heights always call for a split that the pairs never allow.
	auto flat = Geometry(MinMax(Vector3(-.5f, 0.f, -.5f), Vector3(.5f, 0.f, .5f)));
	// With a height of 0, the count times the size is 0 too, so any difference in height asks for
	// a split. Two instances at one point cannot be parted by position and must end up in a leaf
	// together or be halved by index.
	std::vector<Vector3> pairs;
	for (int i = 0; i < 100; ++i) {
		const Vector3 p(float(i % 10) * 3.f, float(i) * 0.37f, float(i / 10) * 3.f);
		pairs.push_back(p);
		pairs.push_back(p);
	}
	auto flat_field = Decorator(flat, pairs);
	flat_field->SetDecimate(false);
	EXPECT_EQ(PushFrom(*flat_field, At(0.f)).size(), 200u);
	ExpectSoundTree(R(*flat_field));

	// Positions no box can hold.
	const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
	// 70 of each kind, so that neither the NaN positions nor the infinite ones fit a single leaf.
	// Comparisons with NaN are false, so no midpoint can sort them. Only the soundness of the tree
	// is checked, not how many are drawn.
	std::vector<Vector3> wild(70, Vector3(nan, nan, nan));
	for (int i = 0; i < 70; ++i)
		wild.push_back(Vector3(i % 2 ? inf : -inf, float(i), 0.f));
	auto wild_field = Decorator(UnitGeometry(), wild);
	PushFrom(*wild_field, At(0.f));
	ExpectSoundTree(R(*wild_field));
}

// --- drawing ---

// A leaf of 40 seen from the distances of the thinning rule; Range equal to the start draws
// everything up to it and one instance beyond.
TEST_F(DecoratorTest, ALeafIsThinnedWithItsDistance) {
	// Between `start` and `range` a leaf keeps its count times (1 - t)^8, rounded down but at
	// least one, where t is the fraction of the way. At 325, t = 75 / 750 = 0.1 and 40 x 0.43 =
	// 17.2 gives 17; at 400, 0.8^8 x 40 = 6.7 gives 6; at 625 the result is below one, so one is
	// drawn.
	struct Case {
		float range, start, distance;
		size_t drawn;
		int list_kind = 0; // the shadow lists see past Range
	};
	const Case cases[] = {
		{1000.f, 250.f, 100.f, 40},
		{1000.f, 250.f, 250.f, 40},
		{1000.f, 250.f, 325.f, 17},
		{1000.f, 250.f, 400.f, 6},
		{1000.f, 250.f, 625.f, 1},
		{1000.f, 250.f, 900.f, 1},
		{300.f, 300.f, 299.f, 40},
		{300.f, 300.f, 300.f, 40},
		{300.f, 300.f, 301.f, 0},
		{300.f, 300.f, 301.f, 1, 1},
		{300.f, 300.f, 5000.f, 1, 1},
	};
	auto decorator = Decorator(UnitGeometry(), Row(40, 0.01f));
	for (const Case &c : cases) {
		// The same decorator serves all the cases, since neither setting changes how its single
		// leaf is built.
		decorator->SetRange(c.range);
		decorator->SetDecimateRangeStart(c.start);
		// The camera looks along +z at the leaf's centre, the origin.
		EXPECT_EQ(PushFrom(*decorator, At(0.f, 0.f, -c.distance), c.list_kind).size(), c.drawn)
			<< c.range << " " << c.start << " " << c.distance << " " << c.list_kind;
		EXPECT_EQ(R(*decorator).GetLastDrawnCount(), c.drawn);
		ASSERT_EQ(R(*decorator).cells.size(), 1u);
	}
	decorator->SetDecimate(false);
	EXPECT_EQ(PushFrom(*decorator, At(0.f, 0.f, -299.f)).size(), 40u);
}

TEST_F(DecoratorTest, TheFrameListsEndAtRangeWhileTheShadowListsKeepEverything) {
	auto decorator = Decorator(UnitGeometry(), {Vector3(0.f, 0.f, 500.f), Vector3(0.f, 0.f, 1500.f)});
	decorator->SetDecimate(false);
	const std::vector<qn::RenderPrimitive> frame = PushFrom(*decorator, At(0.f), 0);
	ASSERT_EQ(frame.size(), 1u);
	EXPECT_EQ(frame[0].model.GetTranslation(), Vector3(0.f, 0.f, 500.f));

	// Called directly, not through PushFrom, so that the size of the Shadow pass itself can be
	// read; the last argument picks the list kind.
	qn::RenderPrimitiveLists lists;
	decorator->GetRenderable()->GetRenderPrimitives(Everything(), At(0.f), Everything(), At(0.f), lists, 1);
	EXPECT_EQ(lists.GetSize(qn::RenderPass::Shadow), 2u) << "beyond Range still casts";

	// Turned around, the far plane follows the camera.
	Matrix4 back = At(0.f, 0.f, 2000.f);
	// X and Z are turned together, which is a half turn about Y and not a mirror. From z = 2000
	// the instance at 1500 is 500 away and the one at 500 is 1500 away, so the visible one swaps.
	back.SetAxisX(Vector3(-1.f, 0.f, 0.f));
	back.SetAxisZ(Vector3(0.f, 0.f, -1.f));
	const std::vector<qn::RenderPrimitive> behind = PushFrom(*decorator, back, 0);
	ASSERT_EQ(behind.size(), 1u);
	EXPECT_EQ(behind[0].model.GetTranslation(), Vector3(0.f, 0.f, 1500.f));
}

TEST_F(DecoratorTest, AClippedLeafDrawsOnlyTheInstancesInside) {
	// x from -8.5 to 9.5, two units apart, each two wide: one leaf.
	auto decorator = Decorator(Geometry(MinMax(Vector3(-1.f, -1.f, -1.f), Vector3(1.f, 1.f, 1.f))),
		Row(10, 2.f, Vector3(.5f, 0.f, 0.f)));
	decorator->SetDecimate(false);
	const auto records = PushFrom(*decorator, At(0.f, 0.f, -10.f), 0,
		BoxPlanes(Vector3(-100.f, -100.f, -100.f), Vector3(0.f, 100.f, 100.f)));
	ASSERT_EQ(R(*decorator).cells.size(), 1u);
	// The instance at x = -0.5 reaches from -1.5 to 0.5, crosses the plane at 0 and is drawn; the
	// next, at 1.5, starts at 0.5 and is outside. That leaves -8.5, -6.5, -4.5, -2.5 and -0.5.
	EXPECT_EQ(records.size(), 5u);
	for (const qn::RenderPrimitive &r : records)
		EXPECT_LT(r.model.GetTranslation().x, 0.f);
}

// Each instance picks its level of detail by its own distance; without proxies every instance
// draws the geometry itself, and a geometry still loading draws nothing.
TEST_F(DecoratorTest, LevelsOfDetailAreChosenPerInstance) {
	// Two geometries of the same shape but with their own materials, so a record's material tells
	// which level was chosen. The distance of 100 lies between the instances at 50 and 150.
	auto geometry = UnitGeometry();
	auto proxy = UnitGeometry();
	geometry->lod_proxy = proxy;
	geometry->lod_distance = 100.f;
	auto decorator = Decorator(geometry, {Vector3(0.f, 0.f, 50.f), Vector3(0.f, 0.f, 150.f)});
	decorator->SetDecimate(false);
	const auto records = PushFrom(*decorator, At(0.f));
	ASSERT_EQ(records.size(), 2u);
	for (const qn::RenderPrimitive &r : records)
		EXPECT_EQ(r.material, r.model.GetTranslation().z < 100.f ? geometry->materials[0] : proxy->materials[0]);

	geometry->lod_proxy = nullptr;
	geometry->flag = 2; // null beyond its distance: the far one is not drawn
	ASSERT_EQ(PushFrom(*decorator, At(0.f)).size(), 1u);
	geometry->flag = 0;
	for (const qn::RenderPrimitive &r : PushFrom(*decorator, At(0.f)))
		EXPECT_EQ(r.material, geometry->materials[0]);
	geometry->SetNotReady();
	EXPECT_EQ(PushFrom(*decorator, At(0.f)).size(), 0u);
}

TEST_F(DecoratorTest, TheInstanceLimitStopsAtTheFirstLeafPastIt) {
	// 340 x 340 is 115600 instances, enough to pass the limit of 100000. Thinning is off and the
	// range is huge, so the limit is the only thing that can stop the push.
	std::vector<Vector3> grid;
	for (int x = 0; x < 340; ++x)
		for (int z = 0; z < 340; ++z)
			grid.push_back(Vector3(float(x) * 2.f, 0.f, float(z) * 2.f));
	auto decorator = Decorator(UnitGeometry(), grid);
	decorator->SetDecimate(false);
	decorator->SetRange(1e6f);
	const size_t drawn = PushFrom(*decorator, At(0.f, 0.f, -10.f)).size();

	// Leaves are appended left to right, the order the push visits them in.
	uint32_t expected = 0;
	// The limit is tested before a leaf, not inside it: the leaf that crosses it is still drawn
	// whole. As a leaf holds at most 63, the total stays below 100064.
	for (const qn::DecoratorCell &cell : R(*decorator).cells)
		if (cell.leaf && expected <= 100000u)
			expected += uint32_t(cell.b - cell.a);
	EXPECT_GT(expected, 100000u);
	EXPECT_EQ(drawn, expected);
	EXPECT_LT(drawn, 100000u + 64u);
	EXPECT_LT(drawn, grid.size());
}

// Thinning keeps the front of each leaf's shuffled order: the same instances must give the same
// order whichever thread builds the tree and whatever it drew from its generator before.
TEST_F(DecoratorTest, TheDrawOrderDoesNotDependOnTheThreadThatBuilds) {
	const std::vector<Vector3> positions = Row(60, 0.02f);
	// Returns the positions in the order they were pushed, so a comparison covers both which
	// instances survive the thinning and their order.
	const auto drawn_positions = [&](qn::Decorator &d) {
		std::vector<float> xs;
		for (const qn::RenderPrimitive &r : PushFrom(d, At(0.f, 0.f, -325.f)))
			xs.push_back(r.model.GetTranslation().x);
		return xs;
	};
	auto first = Decorator(UnitGeometry(), positions);
	const std::vector<float> reference = drawn_positions(*first);
	// At 325 the leaf is a tenth of the way from 250 to 1000, and 60 x 0.43 = 25.8 rounds down.
	// Fewer than 60 must be drawn, or the order would not decide which ones remain.
	ASSERT_EQ(reference.size(), 25u) << "60 x 0.9^8";

	for (int i = 0; i < 17; ++i)
		qn::RandomUInt(1000);
	auto second = Decorator(UnitGeometry(), positions);
	EXPECT_EQ(drawn_positions(*second), reference) << "after other draws on this thread";

	auto third = Decorator(UnitGeometry(), positions);
	// The frustum test builds the tree on the new thread, and the join ensures it is finished
	// before this thread pushes from it.
	std::thread([&] { third->GetRenderable()->TestFrustum(Everything()); }).join();
	EXPECT_EQ(drawn_positions(*third), reference) << "built on another thread";

	// A shuffle that actually mixes: not simply the first instances of the row.
	std::vector<float> front;
	for (size_t i = 0; i < reference.size(); ++i)
		front.push_back(positions[i].x);
	EXPECT_NE(reference, front);
}

// --- the component ---

TEST_F(DecoratorTest, WithACommitQueueInstancesAndSettingsWaitForTheCommit) {
	const auto queue = std::make_shared<qn::call_queue_mt>();
	auto geometry = UnitGeometry();
	auto decorator = Decorator(geometry, Row(3, 1.f));
	// Builds the tree while changes still apply at once, so that a clean `dirty` below proves the
	// queued calls touched nothing.
	PushFrom(*decorator, At(0.f));
	decorator->commit_queue = queue;

	decorator->AddInstance(At(7.f));
	decorator->AddInstance(At(8.f));
	decorator->SetRange(50.f);
	decorator->SetGeometry(nullptr);
	// Before the commit the getters answer with the committed state; just the pending count shows
	// that something waits.
	EXPECT_EQ(R(*decorator).instances.size(), 3u);
	EXPECT_EQ(decorator->GetPendingInstanceCount(), 2u);
	EXPECT_EQ(decorator->GetRange(), 1000.f);
	EXPECT_EQ(decorator->GetGeometry(), geometry);
	EXPECT_FALSE(R(*decorator).dirty);

	queue->execute();
	EXPECT_EQ(R(*decorator).instances.size(), 5u);
	EXPECT_EQ(R(*decorator).instances[3].position, Vector3(7.f, 0.f, 0.f));
	EXPECT_EQ(R(*decorator).instances[4].position, Vector3(8.f, 0.f, 0.f));
	EXPECT_EQ(decorator->GetPendingInstanceCount(), 0u);
	EXPECT_EQ(decorator->GetRange(), 50.f);
	EXPECT_EQ(decorator->GetGeometry(), nullptr);
	EXPECT_TRUE(R(*decorator).dirty);

	// A decorator that dies before the commit is not written.
	decorator->AddInstance(At(9.f));
	// The queue still holds the work for this decorator. Nothing is asserted afterwards: the test
	// is that running the queue leaves the dead object alone.
	decorator.reset();
	queue->execute();
}

TEST_F(DecoratorTest, ReadinessFollowsTheGeometry) {
	auto decorator = std::make_shared<qn::Decorator>();
	EXPECT_TRUE(decorator->IsReady());
	EXPECT_EQ(decorator->GetAspect(), "Decorator");
	auto geometry = UnitGeometry();
	decorator->SetGeometry(geometry);
	EXPECT_TRUE(decorator->IsReady());
	// The geometry changes state after it was set, so readiness has to be asked of it each time,
	// not remembered from SetGeometry.
	geometry->SetNotReady();
	EXPECT_FALSE(decorator->IsReady());
}
