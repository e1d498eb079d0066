/*
 * Checks what the render system's immediate drawing puts in its buffers and asks of the back-end.
 * The tests initialise a RenderSystem with a recording renderer, clear the recorded calls, draw,
 * and then compare calls, statistics and buffer bytes. The helpers decode those bytes: an
 * immediate vertex takes 20, with three floats of position, four colour bytes from offset 12 and
 * two 16-bit UVs from offset 16. A later draw overwrites the same buffers, so they show the last
 * one.
 */
#include "engine/render/render_system.h"
#include "tests/support/render_system_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qn_test;

namespace {

// The cast is unchecked, so the buffer must come from the recording renderer. The reference lives
// no longer than that buffer.
const std::vector<uint8_t> &bytes_of(const std::shared_ptr<qn::GpuBuffer> &buffer) {
	return static_cast<const RecordingBuffer &>(*buffer).data;
}

uint16_t index_at(const std::shared_ptr<qn::GpuBuffer> &buffer, size_t i) {
	uint16_t v;
	std::memcpy(&v, bytes_of(buffer).data() + i * 2, 2);
	return v;
}

qn::Vector3 position_at(const std::shared_ptr<qn::GpuBuffer> &buffer, size_t vertex) {
	float xyz[3];
	std::memcpy(xyz, bytes_of(buffer).data() + vertex * 20, 12);
	return {xyz[0], xyz[1], xyz[2]};
}

} // namespace

TEST(ImmediateDrawing, LinesWithoutIndicesOrColoursAreWhiteWithTheSimpleShader) {
	RenderSystemEnvironment e;
	qn::RenderSystem &rs = e.render_system;
	rs.Initialize(e.renderer, false);
	const qn::Vector3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
	e.renderer->ClearCalls();
	rs.DrawLines(2, positions, nullptr, nullptr, nullptr, nullptr, 0);
	EXPECT_EQ(e.renderer->bound_shader, rs.core_shaders[qn::CoreShaderSimple]);
	// The first number is 0 for lines and 1 for triangles, the second is the index count. Two
	// lines of two vertices give 4, and as no indices were passed the draw makes them itself, 0 to
	// 3.
	EXPECT_EQ(e.renderer->CountCalls("DrawElements 0 4 1 0"), 1u);
	EXPECT_EQ(rs.stats.lines_drawn, 2u);
	for (size_t i = 0; i < 4; ++i) {
		EXPECT_EQ(index_at(rs.immediate_index_buffer, i), i);
		EXPECT_EQ(position_at(rs.immediate_vertex_buffer, i), positions[i]);
		for (size_t c = 0; c < 4; ++c)
			EXPECT_EQ(bytes_of(rs.immediate_vertex_buffer)[i * 20 + 12 + c], 255);
	}
	// The buffers made by Initialize were big enough: not made again.
	EXPECT_EQ(e.renderer->CountCalls("CreateBuffer"), 0u);
}

TEST(ImmediateDrawing, VertexColoursAndUVsAreClampedAndTruncated) {
	RenderSystemEnvironment e;
	qn::RenderSystem &rs = e.render_system;
	rs.Initialize(e.renderer, false);
	auto texture = e.renderer->NewTexture("tex");
	const qn::Vector3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	// Chosen to hit both clamps and the truncation. Times 255, 0.999 gives 254.7 and is stored as
	// 254, and 0.5 gives 127.5, stored as 127; -1 becomes 0 and 2 becomes 255.
	const qn::Color colors[3] = {{0.999f, -1.f, 2.f, 0.5f}, {1, 1, 1, 1}, {0, 0, 0, 0}};
	// UVs are scaled to 0..65535 in the same way: 0.5 gives 32767.5, stored as 32767, while -1
	// becomes 0 and 3 becomes 65535. A UV outside 0..1 therefore does not wrap around in an
	// immediate draw.
	const qn::Vector2 uvs[3] = {{1.f, 0.5f}, {-1.f, 3.f}, {0.f, 0.f}};
	const uint16_t indices[3] = {2, 1, 0};
	e.renderer->ClearCalls();
	rs.DrawTriangles(1, positions, colors, uvs, texture.get(), indices, 3);
	EXPECT_EQ(e.renderer->bound_shader, rs.core_shaders[qn::CoreShaderSingleTextureColor]);
	EXPECT_EQ(e.renderer->CountCalls("SetShaderTexture tex"), 1u);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements 1 3 1 0"), 1u);
	const auto &v = bytes_of(rs.immediate_vertex_buffer);
	EXPECT_EQ(std::vector<uint8_t>(v.begin() + 12, v.begin() + 16), (std::vector<uint8_t>{254, 0, 255, 127}));
	uint16_t st[4];
	std::memcpy(st, v.data() + 16, 4);
	// The second vertex's UV is at byte 36: 20 for the vertex before it plus 16.
	std::memcpy(st + 2, v.data() + 36, 4);
	EXPECT_EQ(st[0], 65535);
	EXPECT_EQ(st[1], 32767);
	EXPECT_EQ(st[2], 0);
	EXPECT_EQ(st[3], 65535);
	EXPECT_EQ(index_at(rs.immediate_index_buffer, 0), 2);
	EXPECT_EQ(rs.stats.triangles_drawn, 1u);

	// Without colours, the texture shader without them.
	rs.DrawTriangles(1, positions, nullptr, uvs, texture.get(), nullptr, 0);
	EXPECT_EQ(e.renderer->bound_shader, rs.core_shaders[qn::CoreShaderSingleTexture]);
	rs.DrawTriangles(1, positions, colors, nullptr, nullptr, nullptr, 0);
	EXPECT_EQ(e.renderer->bound_shader, rs.core_shaders[qn::CoreShaderSingleColor]);
}

TEST(ImmediateDrawing, NothingIsUploadedWhenTheShaderCannotBeBound) {
	RenderSystemEnvironment e;
	// This is the shader that lines without colours or texture use. It is marked missing before
	// the render system starts, so that no copy of it can have been loaded.
	e.renderer->missing = {"@core/shaders/simple.isl"};
	qn::RenderSystem &rs = e.render_system;
	rs.Initialize(e.renderer, false);
	const qn::Vector3 positions[2] = {{0, 0, 0}, {1, 0, 0}};
	e.renderer->ClearCalls();
	rs.DrawLines(1, positions, nullptr, nullptr, nullptr, nullptr, 0);
	EXPECT_EQ(e.renderer->CountCalls("UpdateBuffer"), 0u);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements"), 0u);
	EXPECT_EQ(rs.stats.lines_drawn, 0u);
}

TEST(ImmediateDrawing, CallsBeyondSixteenBitIndicesAreSplitOrRefused) {
	RenderSystemEnvironment e;
	qn::RenderSystem &rs = e.render_system;
	rs.Initialize(e.renderer, false);
	// 40000 lines are 80000 consecutive vertices: two draws, each within 65536 vertices.
	std::vector<qn::Vector3> positions(80000);
	// Each x is the vertex's own number, so the buffer shows which part of the input it holds.
	for (size_t i = 0; i < positions.size(); ++i)
		positions[i] = qn::Vector3(float(i), 0.f, 0.f);
	e.renderer->ClearCalls();
	rs.DrawLines(40000, positions.data(), nullptr, nullptr, nullptr, nullptr, 0);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements"), 2u);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements 0 65536 1 0"), 1u);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements 0 14464 1 0"), 1u);
	EXPECT_EQ(rs.stats.lines_drawn, 40000u);
	// The last draw's vertices are the ones after the first 65536, from index 0 again.
	EXPECT_EQ(position_at(rs.immediate_vertex_buffer, 0).x, 65536.f);
	// Vertex 65541 of the input has index 5 in the second draw, a number that fits in 16 bits.
	EXPECT_EQ(index_at(rs.immediate_index_buffer, 5), 5);

	// Triangles split at a multiple of three.
	e.renderer->ClearCalls();
	// 22000 triangles are 66000 vertices. 65536 is not a multiple of three, so the first draw
	// stops at 65535 (21845 triangles) and the second takes the other 465; a cut at 65536 would
	// tear a triangle apart.
	rs.DrawTriangles(22000, positions.data(), nullptr, nullptr, nullptr, nullptr, 0);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements 1 65535 1 0"), 1u);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements 1 465 1 0"), 1u);

	// With indices, vertices past what they reach are refused with a log line.
	const std::vector<uint16_t> indices(6, 0);
	LogCapture::get().take();
	e.renderer->ClearCalls();
	// The indices are all 0, so it is the vertex count of 70000 that gets the call refused, not an
	// index out of range.
	rs.DrawTriangles(2, positions.data(), nullptr, nullptr, nullptr, indices.data(), 70000);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements"), 0u);
	EXPECT_TRUE(contains_text(LogCapture::get().take(), "more than 16-bit indices reach"));
}

TEST(ImmediateDrawing, SpritesFaceTheCamera) {
	RenderSystemEnvironment e;
	qn::RenderSystem &rs = e.render_system;
	rs.Initialize(e.renderer, false);
	auto texture = e.renderer->NewTexture("sprite");
	// With an identity view the camera's right and up are the x and y axes, so the corners keep
	// the z of their centre.
	e.renderer->SetViewMatrix(qn::Matrix4::Identity);
	const qn::Vector3 positions[2] = {{0, 0, 5}, {10, 0, 5}};
	const float sizes[2] = {1.f, 0.5f};
	e.renderer->ClearCalls();
	// Size times scale is half the sprite's width: 1 * 2 puts the first one's corners 2 from its
	// centre, and 0.5 * 2 puts the second's at x 9 and 11 around 10.
	rs.DrawSprites(2, positions, texture.get(), nullptr, sizes, 2.f);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements 1 12 1 0"), 1u);
	EXPECT_EQ(rs.stats.triangles_drawn, 4u);
	const qn::Vector3 corners[8] = {{-2, 2, 5}, {2, 2, 5}, {2, -2, 5}, {-2, -2, 5}, {9, 1, 5}, {11, 1, 5},
		{11, -1, 5}, {9, -1, 5}};
	for (size_t i = 0; i < 8; ++i)
		EXPECT_EQ(position_at(rs.immediate_vertex_buffer, i), corners[i]) << i;
	// Both triangles of a sprite share its first and third corners; the second sprite repeats the
	// pattern 4 vertices further on.
	const uint16_t expected_indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
	for (size_t i = 0; i < 12; ++i)
		EXPECT_EQ(index_at(rs.immediate_index_buffer, i), expected_indices[i]);
	uint16_t uv[2];
	std::memcpy(uv, bytes_of(rs.immediate_vertex_buffer).data() + 2 * 20 + 16, 4);
	EXPECT_EQ(uv[0], 65535);
	EXPECT_EQ(uv[1], 65535);

	// Nothing for no sprites.
	e.renderer->ClearCalls();
	rs.DrawSprites(0, positions, texture.get(), nullptr, nullptr, 1.f);
	rs.DrawSprites(2, nullptr, texture.get(), nullptr, nullptr, 1.f);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements"), 0u);
}

TEST(ImmediateDrawing, QuadsMapTheScreenRectangleToClipSpaceOnTheFarPlane) {
	RenderSystemEnvironment e;
	qn::RenderSystem &rs = e.render_system;
	rs.Initialize(e.renderer, false);
	e.renderer->ClearCalls();
	rs.DrawFullscreenQuad(qn::Vector2(0.5f, 0.25f));
	EXPECT_EQ(e.renderer->CountCalls("UpdateBuffer 0 80"), 1u);
	EXPECT_EQ(e.renderer->CountCalls("SetShaderTransformationBuiltins"), 1u);
	EXPECT_EQ(e.renderer->CountCalls("DrawElements 1 6 1 0"), 1u);
	float v[20];
	std::memcpy(v, bytes_of(rs.quad_vertex_buffer).data(), sizeof(v));
	// Quad vertices have a layout of their own: five floats, x, y, z, u and v, so four of them
	// make the 80 bytes above. The argument is the UV at the corner (1, 1); the corner (-1, -1)
	// keeps 0, 0.
	const float expected[20] = {-1, -1, 1, 0, 0, 1, -1, 1, 0.5f, 0, 1, 1, 1, 0.5f, 0.25f, -1, 1, 1, 0, 0.25f};
	for (int i = 0; i < 20; ++i)
		EXPECT_EQ(v[i], expected[i]) << i;
	// The last four arguments are the screen rectangle in 0..1, mapped by 2 * s - 1: 0.25 gives
	// -0.5, 0.5 gives 0, 0.75 gives 0.5 and 1 gives 1.
	rs.DrawQuad(0, 0, 1, 1, 0.25f, 0.5f, 0.75f, 1.f);
	std::memcpy(v, bytes_of(rs.quad_vertex_buffer).data(), sizeof(v));
	EXPECT_EQ(v[0], -0.5f);
	EXPECT_EQ(v[1], 0.f);
	EXPECT_EQ(v[5], 0.5f);
	EXPECT_EQ(v[11], 1.f);
}

TEST(ImmediateDrawing, TheBatcherDrawsTexturesInAddressOrder) {
	RenderSystemEnvironment e;
	qn::RenderSystem &rs = e.render_system;
	rs.Initialize(e.renderer, false);
	auto first = e.renderer->NewTexture("first");
	auto second = e.renderer->NewTexture("second");
	// The allocator decides which address is lower, so the test works it out and picks its
	// expected names by it.
	const bool first_lower = first.get() < second.get();
	const qn::Vector3 p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
	const qn::Vector2 uv[4] = {};
	const qn::Color c[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
	// Added higher address first.
	rs.quad_batcher.AddQuad(p, uv, c, first_lower ? second : first);
	rs.quad_batcher.AddQuad(p, uv, c, first_lower ? first : second);
	rs.quad_batcher.AddQuad(p, uv, c, first_lower ? first : second);
	e.renderer->ClearCalls();
	rs.quad_batcher.Flush(rs);
	const auto textures = e.renderer->GetCalls("SetShaderTexture");
	ASSERT_EQ(textures.size(), 2u);
	const std::string lower = first_lower ? "first" : "second";
	const std::string higher = first_lower ? "second" : "first";
	EXPECT_EQ(textures[0].what, "SetShaderTexture " + lower);
	EXPECT_EQ(textures[1].what, "SetShaderTexture " + higher);
	// The lower texture holds the two quads.
	const auto draws = e.renderer->GetCalls("DrawElements");
	ASSERT_EQ(draws.size(), 2u);
	EXPECT_EQ(draws[0].what, "DrawElements 1 12 1 0");
	EXPECT_EQ(draws[1].what, "DrawElements 1 6 1 0");
	EXPECT_EQ(rs.stats.triangles_drawn, 6u);
	EXPECT_TRUE(rs.quad_batcher.batches.empty());

	// The first Flush emptied the batches, so a second one must not reach the renderer at all;
	// quads left behind would be drawn twice.
	e.renderer->ClearCalls();
	rs.quad_batcher.Flush(rs);
	EXPECT_TRUE(e.renderer->GetCallNames().empty());
}
