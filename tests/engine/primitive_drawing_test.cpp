/*
 * Feeds primitives to the drawing functions and checks the recorded renderer calls, the statistics
 * and the state cache they leave behind. A helper turns recorded vertex sources back into buffer
 * handles, so a draw order can be compared with the buffers a test made. Tests clear the call
 * record before a draw whose calls they count separately, while the statistics keep adding up
 * across draws. Two tests need no renderer: one reads back a packed instance record, the other
 * compares the radix sort with std::stable_sort.
 */
#include "engine/render/primitive_drawing.h"
#include "engine/render/render_system.h"
#include "tests/support/render_system_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace qn_test;
using qn::RenderPass;

namespace {

// The two passes differ just in their sequence, which decides the sort direction: opaque
// primitives go near to far, transparent ones far to near.
const RenderPass kOpaque{RenderPass::Opaque, RenderPass::FS_Constant, nullptr};
const RenderPass kTransparent{RenderPass::Transparent, RenderPass::FS_Constant, nullptr};

// The vertex buffer handles of the draws, in draw order.
std::vector<uint32_t> drawn_vertex_buffers(RecordingRenderer &r) {
	std::vector<uint32_t> handles;
	// The searched text is 16 characters long with its space, so substr(16) begins at the handle,
	// and stoul stops at the first character that is not a digit.
	for (const auto &call : r.GetCalls("SetVertexSource "))
		handles.push_back(uint32_t(std::stoul(call.what.substr(16))));
	return handles;
}

} // namespace

// Depth is signed: primitives behind the camera have negative depths, so in the opaque pass -2 is
// drawn before -1, and -1 before 0.5.
TEST(PrimitiveSorting, PrimitivesAreDrawnByDepthAlongTheView) {
	const struct Case {
		std::vector<float> depths;
		RenderPass pass;
		std::vector<size_t> order; // indices into depths
	} cases[] = {
		{{5.f, 1.f, 3.f}, kOpaque, {1, 2, 0}},
		{{5.f, 1.f, 3.f}, kTransparent, {0, 2, 1}},
		{{0.5f, -1.f, -2.f}, kOpaque, {2, 1, 0}},
		{{-2.f, 0.5f, -1.f}, kTransparent, {1, 2, 0}},
	};
	for (const Case &c : cases) {
		// A new environment per case keeps cached state and recorded calls of one case out of the
		// next.
		RenderSystemEnvironment e;
		auto material = e.material(RenderPass::FS_Constant, true);
		std::vector<std::shared_ptr<qn::GpuBuffer>> buffers;
		std::vector<qn::RenderPrimitive> primitives;
		for (float depth : c.depths) {
			// A buffer per primitive gives each one a handle to recognise it by, and stops
			// neighbours from merging into an instanced draw. Depth 5 becomes z = 5, and depth -1
			// becomes z = 11, behind the camera.
			buffers.push_back(e.buffer(48, qn::VertexBuffer));
			// The camera sits at z = 10 looking along -z (its Z axis turned around).
			primitives.push_back(e.primitive(material, buffers.back(), qn::Vector3(0.f, 0.f, 10.f - depth)));
		}
		// Half a turn about Y makes the view axis point along -z, so with the camera at z = 10 the
		// depth of a point is 10 - z.
		qn::Matrix4 view = qn::Matrix4::FromEuler(qn::Vector3(0.f, 3.14159265f, 0.f), qn::RotationOrder::YXZ);
		view.SetTranslation(qn::Vector3(0.f, 0.f, 10.f));
		e.renderer->SetViewMatrix(view);
		e.renderer->ClearCalls();
		qn::DrawRenderPrimitives(e.render_system, primitives.data(), unsigned(primitives.size()), c.pass);
		std::vector<uint32_t> expected;
		// For depths 5, 1, 3 and order 1, 2, 0 the expected handles are those of the primitives at
		// depths 1, 3 and 5.
		for (size_t i : c.order)
			expected.push_back(e.handle(buffers[i]));
		EXPECT_EQ(drawn_vertex_buffers(*e.renderer), expected) << c.depths[0] << " " << int(c.pass.sequence);
		EXPECT_EQ(e.renderer->CountCalls("DrawElements 1 6 1 0"), c.depths.size());
	}
}

TEST(PrimitiveSorting, RunsOfOneBufferAndMaterialAreInstanced) {
	RenderSystemEnvironment e;
	qn::RenderSystem &rs = e.render_system;
	auto material = e.material(RenderPass::FS_Constant, true);
	auto other = e.material(RenderPass::FS_Constant, true);
	auto vertices = e.buffer(48, qn::VertexBuffer);

	// Same buffer and material at the same depth: one instanced draw of two.
	std::vector<qn::RenderPrimitive> pair = {e.primitive(material, vertices, qn::Vector3(1.f, 0.f, 2.f)),
		e.primitive(material, vertices, qn::Vector3(-1.f, 0.f, 2.f))};
	qn::DrawRenderPrimitives(rs, pair.data(), 2, kOpaque);
	EXPECT_EQ(e.renderer->CountCalls("DrawElementsInstanced 2 1 6 1"), 1u);
	// The trailing space matters: without it the text would also match DrawElementsInstanced.
	EXPECT_EQ(e.renderer->CountCalls("DrawElements "), 0u);
	EXPECT_EQ(rs.stats.instanced_batch_count, 1u);
	EXPECT_EQ(rs.stats.instanced_batch_size, 2u);
	// Six indices make two triangles, and two instances of them make four.
	EXPECT_EQ(rs.stats.triangles_drawn, 4u);
	EXPECT_EQ(rs.stats.primitives_drawn, 2u);
	// Two instance records of 144 bytes each.
	EXPECT_EQ(e.renderer->GetBufferSize(*rs.instance_buffer), 288u);

	// The same two at different depths with another material between them: single draws.
	e.renderer->ClearCalls();
	// Depth 2 sorts between 1 and 3, so the other material separates the two equal ones. Runs are
	// formed from neighbours after sorting, which leaves three runs of one.
	std::vector<qn::RenderPrimitive> split = {e.primitive(material, vertices, qn::Vector3(0.f, 0.f, 1.f)),
		e.primitive(material, vertices, qn::Vector3(0.f, 0.f, 3.f)),
		e.primitive(other, vertices, qn::Vector3(0.f, 0.f, 2.f))};
	qn::DrawRenderPrimitives(rs, split.data(), 3, kOpaque);
	EXPECT_EQ(e.renderer->CountCalls("DrawElementsInstanced"), 0u);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements 1 6 1 0"), 3u);
}

TEST(PrimitiveSorting, ARunWithoutAnInstancedProgramIsDrawnOneByOne) {
	RenderSystemEnvironment e;
	auto material = e.material(RenderPass::FS_Constant, false); // as every terrain surface
	auto vertices = e.buffer(48, qn::VertexBuffer);
	std::vector<qn::RenderPrimitive> run(3, e.primitive(material, vertices, qn::Vector3(0.f, 0.f, 4.f)));
	// The move is sideways and keeps z at 4, so the three still sort as one run and only the
	// missing instanced program prevents instancing.
	run[1].model.SetTranslation(qn::Vector3(1.f, 0.f, 4.f));
	qn::DrawRenderPrimitives(e.render_system, run.data(), 3, kOpaque);
	EXPECT_EQ(e.renderer->CountCalls("DrawElementsInstanced"), 0u);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements 1 6 1 0"), 3u);
	EXPECT_EQ(e.render_system.stats.instanced_batch_count, 0u);

	// A pass the surface does not build draws nothing, and still counts the primitives.
	e.renderer->ClearCalls();
	// The statistics are not reset by ClearCalls, so these three primitives add to the three drawn
	// above and give 6.
	qn::DrawRenderPrimitives(e.render_system, run.data(), 3, {RenderPass::Opaque, RenderPass::Depth, nullptr});
	EXPECT_EQ(e.renderer->CountCalls("DrawElements"), 0u);
	EXPECT_EQ(e.render_system.stats.primitives_drawn, 6u);

	// An empty array draws nothing.
	e.renderer->ClearCalls();
	// With a count of 0 the null array must not be read, and not even a state change may reach the
	// renderer.
	qn::DrawRenderPrimitives(e.render_system, nullptr, 0, kOpaque);
	EXPECT_TRUE(e.renderer->GetCallNames().empty());
}

TEST(PrimitiveSorting, TheInstanceBufferOnlyGrows) {
	RenderSystemEnvironment e;
	e.render_system.Initialize(e.renderer, false);
	auto material = e.material(RenderPass::FS_Constant, true);
	auto vertices = e.buffer(48, qn::VertexBuffer);
	// Identical copies share depth, material and buffer, so they form a single run of 1000.
	std::vector<qn::RenderPrimitive> many(1000, e.primitive(material, vertices, qn::Vector3(0.f, 0.f, 1.f)));
	e.renderer->ClearCalls();
	qn::DrawRenderPrimitives(e.render_system, many.data(), 1000, kOpaque);
	// 1000 records of 144 bytes need 144000 bytes, created in one step.
	EXPECT_EQ(e.renderer->CountCalls("CreateBuffer 144000 1 1"), 1u);
	EXPECT_EQ(e.renderer->CountCalls("DrawElementsInstanced 1000 1 6 1"), 1u);
	e.renderer->ClearCalls();
	qn::DrawRenderPrimitives(e.render_system, many.data(), 10, kOpaque);
	EXPECT_EQ(e.renderer->CountCalls("CreateBuffer"), 0u);
	// Ten records fill the first 1440 bytes of the large buffer; its size stays at 144000, so a
	// small draw after a large one costs no new buffer.
	EXPECT_EQ(e.renderer->CountCalls("UpdateBuffer 0 1440"), 1u);
	EXPECT_EQ(e.renderer->GetBufferSize(*e.render_system.instance_buffer), 144000u);
}

TEST(PrimitiveSorting, InstanceRecordsHoldBothMatricesAndThePickingColour) {
	qn::RenderPrimitive p;
	p.model = qn::Matrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
	p.previous_model = qn::Matrix4::TranslationMatrix(qn::Vector3(-1.f, -2.f, -3.f));
	// The lowest byte is red: 01, 02, ff, 04 become 1/255, 2/255, 1 and 4/255 in the record's last
	// four floats.
	p.picking_id = 0x04ff0201;
	uint8_t bytes[qn::kInstanceRecordBytes];
	qn::WriteInstanceRecord(p, bytes);
	// A record is 36 floats: 16 for the model, 16 for the previous model and 4 for the colour, 144
	// bytes in all. They are copied out because a byte array need not be aligned for floats.
	float values[36];
	std::memcpy(values, bytes, sizeof(values));
	// Column j of the 3x4 matrix, its three rows, then 0 (1 for the translation column).
	for (int j = 0; j < 4; ++j) {
		for (int i = 0; i < 3; ++i)
			EXPECT_EQ(values[j * 4 + i], p.model.m[i][j]) << i << "," << j;
		EXPECT_EQ(values[j * 4 + 3], j == 3 ? 1.f : 0.f);
	}
	// The previous model starts at float 16 and its translation column 12 floats later, so x, y
	// and z are at 28 to 30.
	EXPECT_EQ(values[16 + 12], -1.f);
	EXPECT_EQ(values[16 + 14], -3.f);
	EXPECT_EQ(values[16 + 15], 1.f);
	EXPECT_FLOAT_EQ(values[32], 1.f / 255.f);
	EXPECT_FLOAT_EQ(values[33], 2.f / 255.f);
	EXPECT_FLOAT_EQ(values[34], 1.f);
	EXPECT_FLOAT_EQ(values[35], 4.f / 255.f);
}

TEST(PrimitiveSorting, ByteSortIsAStableSortByTheTwelveKeyBytes) {
	// Depths drawn from: all different but one long shared run, a few values (long runs of
	// equal depth), some (runs of about 80), many (short runs), one value; ids with wide and
	// narrow ranges.
	struct Case {
		uint32_t depth_values; // 0: any 32-bit value
		uint32_t vertex_buffers, materials;
	};
	const Case cases[] = {{0, 5, 3}, {3, 70000, 300}, {60, 9, 4}, {1500, 7, 2}, {1, 1000, 1000}};
	// Long lists sort their depth keys in wider digits than short ones: both sizes.
	for (const size_t size : {size_t(5000), size_t(1200)}) {
		for (const Case &c : cases) {
			// A fixed seed and plain modulo give the same records on each platform, which the
			// standard distributions would not promise.
			std::mt19937 random(7);
			std::vector<qn::SortRecord> records(size);
			for (uint32_t i = 0; i < records.size(); ++i) {
				// A quarter of the records share one key in the first case. In the others the
				// multiplier repeats the value in all four bytes, so each digit of the key varies:
				// 59 gives 0x3b3b3b3b before the offset. Being odd, it keeps different values
				// different even when 1499 times it wraps around.
				const uint32_t depth = c.depth_values == 0
					? (random() % 4 == 0 ? 0x80000000u : uint32_t(random()))
					: 0x80000000u + uint32_t(random() % c.depth_values) * 0x01010101u;
				// The last field is the input position. It is not part of the key, so comparing it
				// later shows whether records with equal keys kept their order.
				records[i] = {uint32_t(random() % c.vertex_buffers), uint32_t(random() % c.materials), depth, i};
			}
			// The sort works on a copy, since the untouched records feed the reference sort. The
			// second array is working space of the same size, and the result must end up in the
			// first.
			std::vector<qn::SortRecord> a = records, b(records.size());
			const qn::SortRecord *sorted = qn::ByteRadixSort(unsigned(a.size()), a.data(), b.data());
			EXPECT_EQ(sorted, a.data());
			// Tuples compare from left to right: depth decides first, then material, then vertex
			// buffer.
			const auto key = [](const qn::SortRecord &r) {
				return std::make_tuple(r.depth_key, r.material_id, r.vertex_buffer_id);
			};
			std::stable_sort(records.begin(), records.end(),
				[&](const qn::SortRecord &x, const qn::SortRecord &y) { return key(x) < key(y); });
			for (size_t i = 0; i < records.size(); ++i)
				ASSERT_EQ(sorted[i].primitive_index, records[i].primitive_index)
					<< size << " " << c.depth_values << " " << i;
		}
	}

	// The depth key orders like the floats.
	const float depths[] = {-1e30f, -2.f, -1.f, -1e-30f, -0.f, 0.f, 1e-30f, 0.5f, 2.f, 1e30f};
	// Equal keys are allowed because -0 and 0 are equal as floats.
	for (size_t i = 1; i < std::size(depths); ++i)
		EXPECT_LE(qn::DepthSortKey(depths[i - 1]), qn::DepthSortKey(depths[i])) << depths[i];
	// The strict check rules out a key that is merely constant. Raw float bits would fail it: -2
	// is 0xC0000000 and -1 is 0xBF800000, the wrong way round as unsigned numbers.
	EXPECT_LT(qn::DepthSortKey(-2.f), qn::DepthSortKey(-1.f));
}

// Inside a draw the cache borrows the primitives' references; each entry point hands it counted
// ones before returning, so the last states outlive the caller's primitives, materials and buffers.
TEST(PrimitiveSorting, TheCacheHoldsItsLastStatesAfterEachDrawCall) {
	// List and ListOfOneRun call the same function but leave it by different paths: two single
	// draws, or one instanced draw.
	enum Entry { List, ListOfOneRun, Single, Instanced };
	for (Entry entry : {List, ListOfOneRun, Single, Instanced}) {
		RenderSystemEnvironment e;
		qn::RenderSystem &rs = e.render_system;
		// Weak pointers watch the objects without keeping them alive, so after the inner scope
		// they tell whether somebody else still owns them.
		std::weak_ptr<qn::RenderMaterial> material_alive;
		std::weak_ptr<qn::GpuBuffer> vertices_alive;
		{
			auto material = e.material(RenderPass::FS_Constant, true);
			auto vertices = e.buffer(48, qn::VertexBuffer);
			// A list of two materials draws one by one, the farther one last.
			auto last = entry == List ? e.material(RenderPass::FS_Constant, true) : material;
			// The material to expect in the cache is the one bound last. Single and Instanced are
			// given primitives[0] alone, so there it is the first material.
			material_alive = entry == Single || entry == Instanced ? material : last;
			vertices_alive = vertices;
			std::vector<qn::RenderPrimitive> primitives = {
				e.primitive(material, vertices, qn::Vector3(0.f, 0.f, 1.f)),
				e.primitive(last, vertices, qn::Vector3(0.f, 0.f, entry == ListOfOneRun ? 1.f : 2.f))};
			// Room for two 144-byte records, matching the instance count of 2 passed below.
			auto instances = e.buffer(288, qn::VertexBuffer);
			switch (entry) {
			case List:
			case ListOfOneRun: qn::DrawRenderPrimitives(rs, primitives.data(), 2, kOpaque); break;
			case Single: qn::DrawRenderPrimitive(rs, kOpaque, primitives[0]); break;
			case Instanced: qn::DrawRenderPrimitivesInstanced(rs, kOpaque, primitives[0], 2, *instances); break;
			}
			ASSERT_EQ(e.renderer->CountCalls("DrawElements"), entry == List ? 2u : 1u) << int(entry);
		}
		const qn::RenderStateCache &cache = rs.state_cache;
		// The locals and the primitives are gone here, so these objects live on through a counted
		// reference held elsewhere.
		EXPECT_FALSE(material_alive.expired()) << int(entry);
		EXPECT_FALSE(vertices_alive.expired()) << int(entry);
		EXPECT_EQ(cache.material, material_alive.lock()) << int(entry);
		// A shared_ptr can point at an object without owning it, and its use count is then 0.
		// Comparing pointers would miss that, so the counts are checked as well.
		for (long count : {cache.shader.use_count(), cache.material.use_count(), cache.index_buffer.use_count(),
				 cache.vertex_buffer.use_count()})
			EXPECT_GT(count, 0) << "a state still borrowed after the call, entry " << int(entry);
		EXPECT_EQ(cache.shader_owner, nullptr);
		EXPECT_EQ(cache.material_owner, nullptr);
		EXPECT_EQ(cache.index_buffer_owner, nullptr);
		EXPECT_EQ(cache.vertex_buffer_owner, nullptr);
	}
}
