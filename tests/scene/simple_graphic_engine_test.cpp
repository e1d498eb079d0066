// The simple graphic drawer against the recording back-end: which primitives share a batch, the
// render state each batch is drawn under, what the batches hand to the render system, and what
// the drawer leaves behind.

#include "engine/render/simple_graphic_engine.h"

#include "core/core_archive.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_material.h"
#include "engine/render/surface_shader.h"
#include "tests/scene/renderable_system_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qn_test;
using qn::SimpleGraphicEngine;

namespace {

const qn::Color kRed(1.f, 0.f, 0.f, 1.f);
const qn::Color kWhite(1.f, 1.f, 1.f, 1.f);
const qn::Vector3 kO(0.f, 0.f, 0.f);
const qn::Vector3 kX(1.f, 0.f, 0.f);
const qn::Vector3 kY(0.f, 1.f, 0.f);
const qn::Vector3 kXY(1.f, 1.f, 0.f);
const qn::Vector4 kFullUV(0.f, 0.f, 1.f, 1.f);

// The immediate buffers' contents after a draw: 20-byte vertices (position, colour, UV) and
// 16-bit indices.
struct ImmediateVertex {
	// The colour between position and UV is left out, so this struct is smaller than the 20-byte
	// vertex and has to be filled field by field.
	qn::Vector3 position;
	uint16_t u, v;
};

class SimpleGraphicEngineTest : public testing::Test {
protected:
	// Discards the calls made while the drawing environment was set up, so each test reads only
	// its own.
	void SetUp() override { draw.renderer->ClearCalls(); }

	// The state changes and draws of the back-end, in order.
	std::vector<std::string> StateAndDraws() {
		// A name also matches longer calls that begin with it: "DrawElements" finds
		// "DrawElementsInstanced" too.
		return draw.renderer->GetCallNames({"EnableBlending", "SetBlendFunc", "EnableCulling", "SetCullFace",
			"EnableDepthTest", "EnableDepthWrite", "DrawElements", "SetShaderTexture"});
	}
	std::vector<std::string> Draws() { return draw.renderer->GetCallNames({"DrawElements", "SetShaderTexture"}); }
	void Line() { engine.Line(kO, kX, kRed, kRed); }
	// The corners run from the origin up the y axis, across and back down, the order in which the
	// UVs are handed out.
	void Quad(const std::shared_ptr<qn::Texture> &texture) {
		engine.Quad(kO, kY, kXY, kX, kFullUV, texture, kWhite, kWhite, kWhite, kWhite);
	}
	// Reads back the whole buffer, not just the part the last draw wrote, so check the size for a
	// minimum and look only at the vertices you queued.
	std::vector<ImmediateVertex> Vertices() {
		const auto &bytes = static_cast<const RecordingBuffer &>(*draw.render_system->immediate_vertex_buffer).data;
		std::vector<ImmediateVertex> out(bytes.size() / 20);
		for (size_t i = 0; i < out.size(); ++i) {
			// Offsets within a vertex: position at 0, colour at 12 (skipped), u at 16 and v at 18.
			std::memcpy(&out[i].position, bytes.data() + i * 20, 12);
			std::memcpy(&out[i].u, bytes.data() + i * 20 + 16, 2);
			std::memcpy(&out[i].v, bytes.data() + i * 20 + 18, 2);
		}
		return out;
	}
	// count must not exceed the indices the buffer holds, as the copy does not check it.
	std::vector<uint16_t> Indices(size_t count) {
		const auto &bytes = static_cast<const RecordingBuffer &>(*draw.render_system->immediate_index_buffer).data;
		std::vector<uint16_t> out(count);
		std::memcpy(out.data(), bytes.data(), count * 2);
		return out;
	}

	DrawingEnvironment draw;
	SimpleGraphicEngine engine;
};

// A primitive can join only the batch queued last. An earlier batch of the same kind and state is
// not reopened, since that would change the drawing order.
TEST_F(SimpleGraphicEngineTest, PrimitivesShareABatchOnlyWithTheSameKindAndState) {
	using K = SimpleGraphicEngine::Kind;
	struct Case {
		const char *name;
		// A plain function pointer suffices because the lambdas capture nothing: the colours and
		// points they use are namespace constants.
		void (*queue)(SimpleGraphicEngine &);
		std::vector<int> kinds;
	};
	const Case cases[] = {
		{"two lines", [](SimpleGraphicEngine &e) { e.Line(kO, kX, kRed, kRed), e.Line(kO, kY, kRed, kRed); }, {K::KindLine}},
		{"blend modes apart",
			[](SimpleGraphicEngine &e) {
				e.Line(kO, kX, kRed, kRed);
				e.SetBlendMode(1);
				e.Line(kO, kY, kRed, kRed);
			},
			{K::KindLine, K::KindLine}},
		{"culling modes apart",
			[](SimpleGraphicEngine &e) {
				e.Triangle(kO, kX, kY, kRed, kRed, kRed);
				e.SetCullingMode(2);
				e.Triangle(kO, kX, kY, kRed, kRed, kRed);
			},
			{K::KindTriangle, K::KindTriangle}},
		{"depth test apart",
			[](SimpleGraphicEngine &e) {
				e.Line(kO, kX, kRed, kRed);
				e.SetDepthTest(false);
				e.Line(kO, kX, kRed, kRed);
				// The depth test is still off here, so the third line differs from the second in
				// depth writing alone.
				e.SetDepthWrite(false);
				e.Line(kO, kX, kRed, kRed);
			},
			{K::KindLine, K::KindLine, K::KindLine}},
		{"a state set back before the next line",
			[](SimpleGraphicEngine &e) {
				e.Line(kO, kX, kRed, kRed);
				// Setting a mode does not close the batch. Only the state in force when the next
				// line is queued counts, and by then it is 0 again, the mode a new engine starts
				// with.
				e.SetBlendMode(2);
				e.SetBlendMode(0);
				e.Line(kO, kX, kRed, kRed);
			},
			{K::KindLine}},
		{"line, triangle, line",
			[](SimpleGraphicEngine &e) {
				e.Line(kO, kX, kRed, kRed);
				e.Triangle(kO, kX, kY, kRed, kRed, kRed);
				e.Line(kO, kX, kRed, kRed);
			},
			{K::KindLine, K::KindTriangle, K::KindLine}},
		{"text after text",
			[](SimpleGraphicEngine &e) {
				// Both forms of Text, by matrix and by coordinates, end up in the same batch.
				e.Text(qn::Matrix4::Identity, "a", kRed, nullptr, 1.f);
				e.Text(0.f, 0.f, 0.f, "b", kRed, nullptr, 1.f);
			},
			{K::KindText}},
	};
	for (const Case &c : cases) {
		// A new engine for each case, so neither modes nor batches carry over. Nothing is drawn,
		// which is why the texts can do without a font.
		SimpleGraphicEngine e;
		c.queue(e);
		EXPECT_EQ(e.GetBatchKinds(), c.kinds) << c.name;
	}
}

// Each batch sets its full state even when it equals the previous one, as the line and the
// triangle show. In a draw entry the numbers are primitive type, index count, index type and first
// index: "DrawElements 0 2 1 0" is one line.
TEST_F(SimpleGraphicEngineTest, BatchesAreDrawnInOrderEachUnderItsOwnState) {
	engine.Line(kO, kX, kRed, kRed);
	engine.Triangle(kO, kX, kY, kRed, kRed, kRed);
	engine.SetBlendMode(1);
	engine.Line(kO, kX, kRed, kRed);
	engine.Draw(*draw.render_system);
	EXPECT_EQ(StateAndDraws(), (std::vector<std::string>{
		"EnableBlending 0", "EnableCulling 1", "SetCullFace 0", "EnableDepthTest 1", "EnableDepthWrite 1",
		"DrawElements 0 2 1 0",
		"EnableBlending 0", "EnableCulling 1", "SetCullFace 0", "EnableDepthTest 1", "EnableDepthWrite 1",
		"DrawElements 1 3 1 0",
		"EnableBlending 1", "SetBlendFunc 2 3", "EnableCulling 1", "SetCullFace 0", "EnableDepthTest 1",
		"EnableDepthWrite 1", "DrawElements 0 2 1 0"}));
	// Drawing does not consume the batches.
	EXPECT_EQ(engine.GetBatchCount(), 3u);
}

// With culling mode 2 there is no SetCullFace entry, because culling is off and the face has no
// effect. In the same way SetBlendFunc appears only when blending is on.
TEST_F(SimpleGraphicEngineTest, EachModeSetsTheRenderStatesOfItsBatch) {
	struct Case {
		int blend, culling;
		bool depth_test, depth_write;
		std::vector<std::string> states;
	};
	const Case cases[] = {
		{0, 1, true, true, {"EnableBlending 0", "EnableCulling 1", "SetCullFace 0", "EnableDepthTest 1", "EnableDepthWrite 1"}},
		{1, 1, true, true,
			{"EnableBlending 1", "SetBlendFunc 2 3", "EnableCulling 1", "SetCullFace 0", "EnableDepthTest 1",
				"EnableDepthWrite 1"}},
		{2, 1, true, true,
			{"EnableBlending 1", "SetBlendFunc 2 1", "EnableCulling 1", "SetCullFace 0", "EnableDepthTest 1",
				"EnableDepthWrite 1"}},
		// An unknown blend mode draws without blending.
		{5, 1, true, true, {"EnableBlending 0", "EnableCulling 1", "SetCullFace 0", "EnableDepthTest 1", "EnableDepthWrite 1"}},
		{0, 0, true, true, {"EnableBlending 0", "EnableCulling 1", "SetCullFace 1", "EnableDepthTest 1", "EnableDepthWrite 1"}},
		{0, 2, true, true, {"EnableBlending 0", "EnableCulling 0", "EnableDepthTest 1", "EnableDepthWrite 1"}},
		// An unknown culling mode culls like mode 0.
		{0, 7, true, true, {"EnableBlending 0", "EnableCulling 1", "SetCullFace 1", "EnableDepthTest 1", "EnableDepthWrite 1"}},
		{0, 1, false, true, {"EnableBlending 0", "EnableCulling 1", "SetCullFace 0", "EnableDepthTest 0", "EnableDepthWrite 1"}},
		{0, 1, true, false, {"EnableBlending 0", "EnableCulling 1", "SetCullFace 0", "EnableDepthTest 1", "EnableDepthWrite 0"}},
	};
	for (const Case &c : cases) {
		SimpleGraphicEngine e;
		e.SetBlendMode(c.blend);
		e.SetCullingMode(c.culling);
		e.SetDepthTest(c.depth_test);
		e.SetDepthWrite(c.depth_write);
		// The getters return the number as it was set, even an unknown 5 or 7. The fallback to a
		// known state shows only in the draw.
		EXPECT_EQ(e.GetBlendMode(), c.blend);
		EXPECT_EQ(e.GetCullingMode(), c.culling);
		EXPECT_EQ(e.GetDepthTest(), c.depth_test);
		EXPECT_EQ(e.GetDepthWrite(), c.depth_write);
		// Queued after the setters, because a batch takes its state when the primitive is queued.
		e.Triangle(kO, kX, kY, kRed, kRed, kRed);
		// The renderer is shared by all the cases, so the previous case's calls have to go first.
		draw.renderer->ClearCalls();
		e.Draw(*draw.render_system);
		std::vector<std::string> expected = c.states;
		expected.push_back("DrawElements 1 3 1 0");
		EXPECT_EQ(StateAndDraws(), expected) << "blend " << c.blend << " culling " << c.culling;
	}
}

// The second A comes after B and cannot return to the first batch. The last two quads do share
// one, hence its 12 indices, 6 for each quad.
TEST_F(SimpleGraphicEngineTest, QuadsShareABatchOnlyWithTheSameTexture) {
	const auto a = draw.renderer->NewTexture("A");
	const auto b = draw.renderer->NewTexture("B");
	Quad(a);
	Quad(b);
	Quad(a);
	Quad(a);
	EXPECT_EQ(engine.GetBatchCount(), 3u);
	draw.renderer->ClearCalls();
	engine.Draw(*draw.render_system);
	EXPECT_EQ(Draws(), (std::vector<std::string>{"SetShaderTexture A", "DrawElements 1 6 1 0", "SetShaderTexture B",
		"DrawElements 1 6 1 0", "SetShaderTexture A", "DrawElements 1 12 1 0"}));
}

TEST_F(SimpleGraphicEngineTest, AQuadsCornersTakeTheRectanglesUVsAndTwoTriangles) {
	Quad(draw.renderer->NewTexture("A"));
	engine.Quad(kO, kY, kXY, kX, qn::Vector4(0.f, 0.25f, 0.5f, 1.f), nullptr, kWhite, kWhite, kWhite, kWhite);
	// Drops the two quads above, so the draw below has a single batch with exactly two quads:
	// vertices 0 to 3 and 4 to 7.
	engine.Clear();
	const auto t = draw.renderer->NewTexture("T");
	Quad(t);
	engine.Quad(kO, kY, kXY, kX, qn::Vector4(0.f, 0.25f, 0.5f, 1.f), t, kWhite, kWhite, kWhite, kWhite);
	engine.Draw(*draw.render_system);
	// Each quad is split along the diagonal from its first to its third corner, and the second
	// quad repeats the pattern shifted by 4.
	EXPECT_EQ(Indices(12), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
	const std::vector<ImmediateVertex> v = Vertices();
	ASSERT_GE(v.size(), 8u);
	// (umin, vmax), (umin, vmin), (umax, vmin), (umax, vmax), as 16-bit fractions.
	const uint16_t expected[4][2] = {{0, 65535}, {0, 16383}, {32767, 16383}, {32767, 65535}};
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(v[4 + i].u, expected[i][0]) << i;
		EXPECT_EQ(v[4 + i].v, expected[i][1]) << i;
	}
	// The third corner passed in was (1, 1), so the vertices keep the order of the arguments.
	EXPECT_EQ(v[2].position.x, 1.f);
	EXPECT_EQ(v[2].position.y, 1.f);
}

// A batch holds at most 65535 indices, and a primitive is never divided between two. 32767 lines
// take 65534, so one more would make 65536.
TEST_F(SimpleGraphicEngineTest, FullBatchesHandOverToANewOne) {
	for (int i = 0; i < 32767; ++i)
		Line();
	EXPECT_EQ(engine.GetBatchCount(), 1u);
	Line(); // the 32,768th
	EXPECT_EQ(engine.GetBatchCount(), 2u);
	engine.Draw(*draw.render_system);
	EXPECT_EQ(draw.renderer->GetCallNames({"DrawElements"}),
		(std::vector<std::string>{"DrawElements 0 65534 1 0", "DrawElements 0 2 1 0"}));

	engine.Clear();
	// 21845 triangles take exactly 65535 indices, so this batch is filled to the limit itself.
	for (int i = 0; i < 21845; ++i)
		engine.Triangle(kO, kX, kY, kRed, kRed, kRed);
	EXPECT_EQ(engine.GetBatchCount(), 1u);
	engine.Triangle(kO, kX, kY, kRed, kRed, kRed);
	EXPECT_EQ(engine.GetBatchCount(), 2u);

	engine.Clear();
	const auto texture = draw.renderer->NewTexture("A");
	// For quads the indices run out before the vertices: 10922 quads take 65532 indices but only
	// 43688 vertices, and one more quad would need 65538 indices.
	for (int i = 0; i < 10922; ++i)
		Quad(texture);
	EXPECT_EQ(engine.GetBatchCount(), 1u);
	Quad(texture); // the 10,923rd
	EXPECT_EQ(engine.GetBatchKinds(), (std::vector<int>{SimpleGraphicEngine::KindQuad, SimpleGraphicEngine::KindQuad}));
	// The log still holds the two line draws from above.
	draw.renderer->ClearCalls();
	engine.Draw(*draw.render_system);
	EXPECT_EQ(draw.renderer->GetCallNames({"DrawElements"}),
		(std::vector<std::string>{"DrawElements 1 65532 1 0", "DrawElements 1 6 1 0"}));
}

TEST_F(SimpleGraphicEngineTest, AfterClearTheNextLineStartsAFreshBatch) {
	Line();
	Line();
	engine.Clear();
	EXPECT_EQ(engine.GetBatchCount(), 0u);
	// Drawing with no batches is allowed and issues no draw call.
	engine.Draw(*draw.render_system);
	EXPECT_TRUE(draw.renderer->GetCallNames({"DrawElements"}).empty());
	// Must open a new batch, not extend the one that Clear removed; the two indices drawn below
	// show that the earlier lines are gone.
	Line();
	EXPECT_EQ(engine.GetBatchCount(), 1u);
	engine.Draw(*draw.render_system);
	EXPECT_EQ(draw.renderer->GetCallNames({"DrawElements"}), (std::vector<std::string>{"DrawElements 0 2 1 0"}));
}

// Notes the model matrices and the render system's ambient colour at each draw.
class StateNotingRenderer : public ClearNotingRenderer {
public:
	void DrawElements(qn::GpuPrimitiveType primitive, uint32_t count, qn::IndexType type, uint32_t first) override {
		ClearNotingRenderer::DrawElements(primitive, count, type, first);
		// One entry per draw, true only if the current and the previous model matrix are both
		// identity at that moment.
		identity_models.push_back(model_matrix == qn::Matrix4::Identity && previous_model_matrix == qn::Matrix4::Identity);
		// Ambient colours are noted only once a render system is set, so without one this list
		// stays shorter than identity_models.
		if (render_system)
			ambients.push_back(render_system->ambient_color);
	}
	std::vector<bool> identity_models;
	std::vector<qn::Color> ambients;
	// Not owned: the test's drawing environment keeps the render system alive.
	qn::RenderSystem *render_system = nullptr;
};

TEST(SimpleGraphicEngineState, DrawsUnderIdentityModelsAndWhiteAmbientAndPutsThemBack) {
	DrawingEnvironment draw;
	auto renderer = std::make_shared<StateNotingRenderer>();
	renderer->Open();
	renderer->render_system = draw.render_system.get();
	draw.render_system->renderer = renderer;
	// Two different translations, so restoring one matrix in place of the other would be noticed.
	const qn::Matrix4 model = qn::Matrix4::TranslationMatrix(qn::Vector3(3.f, 0.f, 0.f));
	const qn::Matrix4 previous = qn::Matrix4::TranslationMatrix(qn::Vector3(4.f, 0.f, 0.f));
	renderer->SetModelMatrix(model);
	renderer->SetPreviousModelMatrix(previous);
	// Neither white nor grey, so it cannot be mistaken for the white used while drawing.
	draw.render_system->ambient_color = qn::Color(0.25f, 0.5f, 0.75f, 1.f);

	SimpleGraphicEngine engine;
	engine.Line(kO, kX, kRed, kRed);
	engine.Triangle(kO, kX, kY, kRed, kRed, kRed);
	engine.Draw(*draw.render_system);

	EXPECT_EQ(renderer->identity_models, (std::vector<bool>{true, true}));
	// One draw for the line and one for the triangle, as different kinds never share a batch.
	ASSERT_EQ(renderer->ambients.size(), 2u);
	for (const qn::Color &c : renderer->ambients)
		EXPECT_TRUE(c.r == 1.f && c.g == 1.f && c.b == 1.f && c.a == 1.f);
	EXPECT_TRUE(renderer->model_matrix == model);
	EXPECT_TRUE(renderer->previous_model_matrix == previous);
	EXPECT_EQ(draw.render_system->ambient_color.g, 0.5f);
	// Gives the environment its own renderer back before it is torn down.
	draw.render_system->renderer = draw.renderer;
}

TEST_F(SimpleGraphicEngineTest, TextIsWrittenThroughItsFontAndSnapsAsTheEngineSaidWhenQueued) {
	ASSERT_TRUE(qn::MountCoreResources());
	const auto font = draw.render_system->default_font;
	// A quarter of a pixel off on both axes, so snapped and unsnapped text land in different
	// places.
	const qn::Matrix4 at = qn::Matrix4::TranslationMatrix(qn::Vector3(10.25f, 20.25f, 0.f));
	// Set before Text is called, because the text takes the setting in force when it is queued.
	engine.SetTextSnapping(false);
	EXPECT_FALSE(engine.GetTextSnapping());
	engine.Text(at, "H", kWhite, font, 1.f);
	engine.Draw(*draw.render_system);
	ASSERT_EQ(draw.renderer->GetCallNames({"DrawElements"}), (std::vector<std::string>{"DrawElements 1 6 1 0"}));
	std::vector<ImmediateVertex> v = Vertices();
	// One glyph is one quad: four vertices and the six indices of the draw above.
	ASSERT_GE(v.size(), 4u);
	EXPECT_NE(v[0].position.x, std::floor(v[0].position.x));
	// The batcher was flushed: nothing of this text is left for another draw.
	EXPECT_TRUE(draw.render_system->quad_batcher.batches.empty());

	// Drawing keeps the batches, so without this the unsnapped text would be drawn a second time.
	engine.Clear();
	engine.SetTextSnapping(true);
	engine.Text(at, "H", kWhite, font, 1.f);
	engine.Text(at, "", kWhite, nullptr, 1.f); // no font: nothing written
	draw.renderer->ClearCalls();
	engine.Draw(*draw.render_system);
	// Still six indices: the empty text without a font adds nothing to the draw of the "H".
	ASSERT_EQ(draw.renderer->GetCallNames({"DrawElements"}), (std::vector<std::string>{"DrawElements 1 6 1 0"}));
	v = Vertices();
	for (size_t i = 0; i < 4; ++i) {
		EXPECT_EQ(v[i].position.x, std::floor(v[i].position.x)) << i;
		EXPECT_EQ(v[i].position.y, std::floor(v[i].position.y)) << i;
	}
}

// The surface shader and the material are ready from the start, so the geometry's own readiness is
// all that holds back the first draw.
TEST_F(SimpleGraphicEngineTest, GeometriesAreDrawnOnceLoadedOneRecordPerInstanceAndMaterialList) {
	auto geometry = std::make_shared<qn::RenderGeometry>("box");
	auto surface = std::make_shared<qn::SurfaceShader>("surface");
	// The surface gets a ready program at the pass's own index and another at that index plus
	// PassCount.
	for (int pass : {int(qn::RenderPass::FS_Constant), int(qn::RenderPass::PassCount + qn::RenderPass::FS_Constant)}) {
		surface->programs[pass] = draw.renderer->NewShader("program");
		surface->programs[pass]->SetReady();
	}
	surface->SetReady();
	auto material = std::make_shared<qn::RenderMaterial>("material");
	material->surface_shader = surface;
	material->SetReady();
	// A display list names its material by its index in this vector, so the second list points at
	// the null entry and is left out of the draw.
	geometry->materials = {material, nullptr};
	for (uint32_t slot : {0u, 1u}) {
		qn::DisplayList list;
		list.index_count = 6;
		list.index_buffer = draw.renderer->NewBuffer();
		list.vertex_buffer = draw.renderer->NewBuffer();
		list.material = slot; // the second slot has no material
		geometry->display_lists.push_back(list);
	}

	engine.Geometry(kO, kO, qn::Vector3(1.f, 1.f, 1.f), geometry);
	// Another position does not open a new batch: instances of one geometry are gathered together.
	engine.Geometry(kX, kO, qn::Vector3(1.f, 1.f, 1.f), geometry);
	EXPECT_EQ(engine.GetBatchCount(), 1u);
	// Still loading: nothing drawn.
	engine.Draw(*draw.render_system);
	EXPECT_TRUE(draw.renderer->GetCallNames({"DrawElements"}).empty());

	geometry->SetReady();
	// Nothing is queued again. The batch survived the first Draw, so it appears as soon as the
	// geometry is ready, with 2 instances of 6 indices in a single call.
	engine.Draw(*draw.render_system);
	// Both instances share a vertex buffer and a material: one instanced draw of the first list.
	EXPECT_EQ(draw.renderer->GetCallNames({"DrawElements"}), (std::vector<std::string>{"DrawElementsInstanced 2 1 6 1"}));

	// The kind is the same, but a batch belongs to one geometry, so this one starts its own.
	auto other = std::make_shared<qn::RenderGeometry>("other");
	engine.Geometry(kO, kO, qn::Vector3(1.f, 1.f, 1.f), other);
	EXPECT_EQ(engine.GetBatchCount(), 2u);
}

} // namespace
