// The frame's patch tree against the rule written out one patch at a time: the primitive builds
// four children side by side and draws from a list of its records, and both must give exactly
// the records and the draws of the plain recursion, for any view.

#include "scene/components/terrain_renderable.h"

#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "foundation/frustum.h"
#include "scene/components/heightmap.h"
#include "scene/components/terrain.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/terrain_sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace qn_test;
using qn::MinMax;
using qn::RenderPass;
using qn::TerrainPrimitive;
using qn::Vector3;

namespace {

// Writes the three floats into the recorded call, so that comparing two call lists also compares
// each patch's origin and size, not just the meshes drawn.
class PatchValueRecorder : public RenderSystemRenderer {
public:
	void SetShaderFloat3(const qn::ShaderVariable &, const float *values, uint32_t) override {
		record("SetShaderFloat3 " + std::to_string(values[0]) + " " + std::to_string(values[1]) + " " +
			std::to_string(values[2]));
	}
};

// The rule for one patch and its subtree, as a plain recursion over the public pieces.
struct ReferenceTree {
	const qn::Terrain &terrain;
	const qn::HeightPyramid *pyramid;
	qn::Matrix4 model_view;
	qn::Matrix44 projection;
	qn::Rect viewport;
	std::vector<TerrainPrimitive::PatchRecord> records = std::vector<TerrainPrimitive::PatchRecord>(8192);
	int count = 0;

	int Build(MinMax box, int depth) {
		// The number is taken before the children are built, which makes the numbering depth
		// first: the root is 0, its child 0 is 1, and its child 1 comes after the whole subtree of
		// child 0. The primitive has to arrive at the same numbers.
		const int index = count++;
		TerrainPrimitive::PatchRecord &record = records[size_t(index)];
		// count already includes this record. Past the limit a patch becomes a leaf before its box
		// is projected, so it gets state 1 even if it lies off screen, where the test below would
		// give 2.
		if (count > TerrainPrimitive::kRecordCount - TerrainPrimitive::kRecordReserve) {
			record.state = 1;
			return index;
		}
		record.state = 0;
		const Vector3 size = terrain.GetSize();
		if (pyramid && size.x != 0.f && size.z != 0.f) {
			// The terrain is centred on the origin, so this maps it to 0 to 1: with size 1024, x =
			// -512 gives 0 and x = 256 gives 0.75. The heights come back as 16-bit values, 65535
			// being the full size.y.
			const qn::HeightPyramid::Cell range =
				pyramid->GetRange(qn::Vector2(box.min.x / size.x + 0.5f, box.min.z / size.z + 0.5f),
					qn::Vector2(box.max.x / size.x + 0.5f, box.max.z / size.z + 0.5f));
			box.min.y = float(range.min) / 65535.f * size.y;
			box.max.y = float(range.max) / 65535.f * size.y;
		}
		const float projected = TerrainPrimitive::GetProjectedSize(box, model_view, projection, viewport);
		// Written as a negated comparison so that a NaN size is culled along with the negative
		// ones.
		if (!(projected >= 0.f)) {
			record.state = 2;
			return index;
		}
		// All four conditions must hold to split. A patch is 64 cells wide, so threshold 16 needs
		// a projected size above 1024, and a patch 64 units wide has cells of 1 unit, which a
		// minimum precision of 1 already refuses.
		if (projected / 64.f > float(terrain.GetSubdivisionThreshold()) &&
			(box.max.x - box.min.x) / 64.f > terrain.GetMinPrecision() && depth < terrain.GetMaxRecursion() &&
			depth + 1 < TerrainPrimitive::kMaxDepth) {
			const float cx = (box.min.x + box.max.x) * 0.5f, cz = (box.min.z + box.max.z) * 0.5f;
			for (int position = 0; position < 4; ++position) {
				// Position 0 is low x and high z, 1 high x and high z, 2 low x and low z, 3 high x
				// and low z. The child's y is left at 0 because its own Build takes the heights
				// from the pyramid.
				const bool upper_x = position == 1 || position == 3, upper_z = position == 0 || position == 1;
				const MinMax child(Vector3(upper_x ? cx : box.min.x, 0.f, upper_z ? cz : box.min.z),
					Vector3(upper_x ? box.max.x : cx, 0.f, upper_z ? box.max.z : cz));
				const int made = Build(child, depth + 1);
				records[size_t(index)].children[position] = uint16_t(made);
			}
		} else {
			record.state = 1;
		}
		return index;
	}
};

class TerrainPatchTreeTest : public testing::Test {
protected:
	TerrainPatchTreeTest() {
		renderer->Open();
		render_system.renderer = renderer;
		renderer->SetViewport(qn::Rect(0.f, 0.f, 800.f, 600.f));
	}
	~TerrainPatchTreeTest() override { render_system.Free(); }

	void Load(const Vector3 &size) {
		// The waves stay between 0.05 and 0.95, so the clamp does not flatten them, and they vary
		// along both axes.
		const std::string bytes = RawHeightmap16(64, [](int x, int y) {
			const float h = 0.5f + 0.3f * std::sin(float(x) * 0.37f) * std::cos(float(y) * 0.23f) +
				0.15f * std::sin(float(x + y) * 0.71f);
			return uint16_t(std::lround(std::fmin(std::fmax(h, 0.f), 1.f) * 65535.f));
		});
		ASSERT_TRUE(env.files.DataToFile("@mem/hills.raw", bytes.data(), int32_t(bytes.size())));
		terrain->SetHeightmap("@mem/hills.raw");
		terrain->SetHeightmapResolution(qn::IntVector2(64, 64));
		terrain->SetHeightmapBpp(16);
		terrain->SetSize(size);
		terrain->SetSurfaceShader("@mem/terrain.isl");
		renderable->LoadHeightmap();
		// Set after LoadHeightmap so that the load does not replace it. FS_Constant is the pass
		// FramePatchCalls draws, and the only one given a program.
		auto surface = std::make_shared<qn::SurfaceShader>("terrain");
		auto program = renderer->NewShader("terrain program");
		program->SetReady();
		surface->programs[RenderPass::FS_Constant] = program;
		surface->SetReady();
		renderable->surface_shader = surface;
		ASSERT_TRUE(renderable->pyramid);
	}

	// The calls of one pass drawn through the frame's push, from the patch values on.
	std::vector<std::string> FramePatchCalls() {
		renderer->ClearCalls();
		lists.Clear();
		const qn::FrustumPlanes planes;
		renderable->GetRenderPrimitives(planes, qn::Matrix4::Identity, planes, qn::Matrix4::Identity, lists, 0);
		// An ASSERT cannot be used in a function that returns a value, so an empty list is
		// reported here and left by the return below.
		EXPECT_EQ(lists.custom[RenderPass::Opaque].size(), 1u);
		if (lists.custom[RenderPass::Opaque].empty())
			return {};
		render_system.state_cache.Reset();
		RenderPass pass;
		pass.sequence = RenderPass::Opaque;
		pass.pass = RenderPass::FS_Constant;
		lists.custom[RenderPass::Opaque][0]->Draw(render_system, render_system.state_cache, pass);
		std::vector<std::string> calls = renderer->GetCallNames(kPatchCalls);
		// The terrain's size goes first, with the pass's values; the patches follow.
		if (!calls.empty())
			calls.erase(calls.begin());
		return calls;
	}

	const std::vector<std::string> kPatchCalls{"SetShaderFloat3", "SetIndexSource", "SetVertexSource", "DrawElements"};
	RendererEnvironment env;
	std::shared_ptr<PatchValueRecorder> renderer = std::make_shared<PatchValueRecorder>();
	qn::RenderSystem render_system;
	std::shared_ptr<qn::Terrain> terrain = std::make_shared<qn::Terrain>();
	std::shared_ptr<qn::TerrainRenderable> renderable = terrain->GetTerrainRenderable();
	qn::RenderPrimitiveLists lists;
};

struct Settings {
	Vector3 size;
	int threshold, max_recursion;
	float min_precision;
	bool orthographic;
	float viewport;
};

TEST_F(TerrainPatchTreeTest, RecordsAndDrawsMatchThePlainRecursionFromManyViews) {
	// In the first two rows the minimum precision ends the splitting: cells of 64 units halve to 1
	// at depth 6, before either recursion limit. The third row has unequal, uneven sides, so x and
	// z cannot be swapped unseen.
	const Settings settings[] = {
		{Vector3(4096.f, 400.f, 4096.f), 16, 24, 1.f, false, 800.f},
		{Vector3(4096.f, 400.f, 4096.f), 2, 8, 1.f, false, 800.f},
		{Vector3(1000.3f, 77.7f, 613.9f), 4, 24, 0.01f, false, 800.f},
		{Vector3(1024.f, 128.f, 1024.f), 3, 24, 1.f, true, 800.f},
		// Far more patches than records: the records run short and the leaves stop early.
		{Vector3(100000.f, 10.f, 100000.f), 1, 32, 0.01f, false, 16384.f},
	};
	uint32_t seed = 112;
	// A fixed seed keeps the views repeatable. The top 24 bits over 2^24 give a float from 0 up to
	// but not including 1, with no rounding. The seed is not reset between widths, so the second
	// width gets other views.
	const auto next = [&seed] {
		seed = seed * 1664525u + 1013904223u;
		return float(seed >> 8) / float(1u << 24);
	};
	int compared = 0, stitched = 0;
	// The build's quadrant tests at each width the processor runs, the width it had put back
	// however the test ends.
	const bool wide_runs = TerrainPrimitive::wide_quadrant_tests;
	// A failed ASSERT returns from the test, which would skip a statement at its end; a destructor
	// still runs, and later tests find the static as it was.
	struct WidthRestored {
		bool width;
		~WidthRestored() { TerrainPrimitive::wide_quadrant_tests = width; }
	} restored{wide_runs};
	for (const bool wide : {false, true}) {
		if (wide && !wide_runs)
			continue;
		TerrainPrimitive::wide_quadrant_tests = wide;
		SCOPED_TRACE(wide ? "eight lanes" : "four lanes");
		for (const Settings &s : settings) {
			Load(s.size);
			terrain->SetSubdivisionThreshold(s.threshold);
			terrain->SetMaxRecursion(s.max_recursion);
			terrain->SetMinPrecision(s.min_precision);
			renderer->SetViewport(qn::Rect(0.f, 0.f, s.viewport, s.viewport * 0.75f));
			renderer->projection_matrix = s.orthographic
				? qn::ComputeOrthographicProjectionMatrix(0.1f, 5000.f, 700.f, qn::Vector2(4.f / 3.f, 1.f))
				: qn::ComputePerspectiveProjectionMatrix(0.1f, 50000.f, 1.f, qn::Vector2(4.f / 3.f, 1.f));
			// The last settings make thousands of records a view: fewer views.
			const int views = s.size.x > 10000.f ? 8 : 48;
			for (int view = 0; view < views; ++view) {
				const float reach = s.size.x * 0.8f;
				const Vector3 eye((next() * 2.f - 1.f) * reach, 2.f + next() * s.size.y * 3.f, (next() * 2.f - 1.f) * reach);
				const Vector3 target((next() * 2.f - 1.f) * s.size.x * 0.4f, next() * s.size.y,
					(next() * 2.f - 1.f) * s.size.z * 0.4f);
				renderer->SetViewMatrix(qn::Matrix4::FromLookAt(eye, target - eye, Vector3(1.f, 1.f, 1.f)));
				SCOPED_TRACE("size " + std::to_string(s.size.x) + ", view " + std::to_string(view));

				ReferenceTree reference{*terrain, renderable->pyramid.get(), renderer->inverse_view_matrix,
					renderer->projection_matrix, renderer->GetViewport()};
				reference.Build(renderable->bounds, 0);
				TerrainPrimitive primitive(renderable.get());
				primitive.BuildPatchTree(renderable->bounds, 0, renderer->inverse_view_matrix, renderer->projection_matrix,
					renderer->GetViewport());
				ASSERT_EQ(primitive.record_count, reference.count);
				for (int i = 0; i < reference.count; ++i) {
					const TerrainPrimitive::PatchRecord &made = primitive.records[size_t(i)], &expected = reference.records[size_t(i)];
					ASSERT_EQ(made.state, expected.state) << "record " << i;
					// Children are compared only for state 0, as leaves and culled patches have
					// none.
					if (expected.state == 0) {
						for (int c = 0; c < 4; ++c) {
							ASSERT_EQ(made.children[c], expected.children[c]) << "record " << i << " child " << c;
						}
					}
				}

				// The draws: the frame's walk against the search from each leaf's path.
				const std::vector<std::string> frame = FramePatchCalls();
				renderer->ClearCalls();
				primitive.DrawPatchTree(*renderer, 0, renderable->bounds, 0, 0);
				const std::vector<std::string> searched = renderer->GetCallNames(kPatchCalls);
				ASSERT_EQ(frame, searched);
				++compared;
				// 23064 is the inner mesh's index count, 62 * 62 * 6, drawn for a patch with a
				// coarser neighbour. Only the calls since the last ClearCalls are counted.
				stitched += int(renderer->CountCalls("DrawElements 1 23064 1 0"));
			}
		}
	}
	// Four settings of 48 views and one of 8 make 200 for each width, 400 with both.
	EXPECT_EQ(compared, (wide_runs ? 2 : 1) * (4 * 48 + 8));
	EXPECT_GT(stitched, 0) << "no view stitched a patch";
}

} // namespace
