// --- golden images of the render system ---

// The render system's immediate drawing, glyph batches and primitive lists drawn by the GL
// back-end on Mesa, compared with reference pictures under tests/data/render/.

#include "tests/plugins/gles_backend/gl_render_system_test.h"

#include "core/core_archive.h"
#include "engine/render/primitive_drawing.h"
#include "engine/render/raster_font.h"
#include "engine/render/render_material.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"

#include <cstring>

namespace {

using qn_test::kGoldenMax;
using qn_test::kGoldenMean;
using qn_test::MatchesGolden;

// The fixture for the golden tests below: it leaves a cleared frame and pixel matrices behind, so
// a test can draw straight away at known places. Each test issues its draws through the render
// system, checks counters or a few pixels, then compares the whole frame with its reference
// picture.
class RenderGolden : public qn_test::GlRenderSystemTest {
protected:
	void SetUp() override {
		GlRenderSystemTest::SetUp();
		// The base set-up may leave no render system, and the loop below would then dereference
		// null.
		if (!render_system)
			return;
		// The bound is inclusive, so CoreShaderSimple itself is checked too. A failed ASSERT
		// leaves SetUp before the frame is cleared.
		for (uint32_t i = 0; i <= qn::CoreShaderSimple; ++i)
			ASSERT_TRUE(render_system->core_shaders[i] && render_system->core_shaders[i]->IsReady())
				<< qn::GetCoreShaderPath(i);
		// The comparison covers the whole picture, so pixels no draw touches need a known colour
		// as well.
		backend->Clear(qn::Color(0.1f, 0.1f, 0.2f, 1.f), 1.f, qn::ClearColor | qn::ClearDepth);
		backend->Set2DMatrices(); // pixels, y up
	}

	// A failed read is only recorded with EXPECT, since ASSERT cannot be used in a function that
	// returns a value; the picture is returned either way.
	qn::Picture Capture() {
		qn::Picture picture;
		EXPECT_TRUE(backend->CaptureFramebuffer(picture));
		return picture;
	}

	// A 4 x 4 checker of red, green, blue and white cells.
	std::shared_ptr<qn::Texture> Checker() {
		std::vector<uint8_t> rgba;
		const uint8_t cells[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
		// Each row is the one before shifted by one cell: row 0 is red, green, blue, white and row
		// 1 is green, blue, white, red.
		for (int y = 0; y < 4; ++y)
			for (int x = 0; x < 4; ++x)
				rgba.insert(rgba.end(), cells[(x + y) % 4], cells[(x + y) % 4] + 4);
		return MakeTexture("checker", 4, 4, rgba);
	}

};

// Rows count from the top while drawing counts y from the bottom, so on this 64-pixel-high frame
// row = 63 - y.
const uint8_t *Pixel(const qn::Picture &picture, int x, int y) { return picture.GetPixelAddress(x, y); }

TEST_F(RenderGolden, LinesAndTriangles) {
	qn::RenderSystem &rs = *render_system;
	// White lines, consecutive vertex pairs.
	const qn::Vector3 lines[6] = {{4, 60, 0}, {60, 60, 0}, {4, 56, 0}, {60, 40, 0}, {32.5f, 62, 0}, {32.5f, 34, 0}};
	// The count is of lines, not vertices: 3 lines take 6 vertices. The upright line stands at x =
	// 32.5, the centre of column 32.
	rs.DrawLines(3, lines, nullptr, nullptr, nullptr, nullptr, 0);
	// The test has set no shader so far: DrawLines picks the simple one itself.
	EXPECT_EQ(backend->GetShader(), rs.core_shaders[qn::CoreShaderSimple]);
	// A coloured triangle through indices.
	const qn::Vector3 corners[3] = {{4, 4, 0}, {30, 4, 0}, {4, 30, 0}};
	const qn::Color colors[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
	const uint16_t indices[3] = {0, 1, 2};
	rs.DrawTriangles(1, corners, colors, nullptr, nullptr, indices, 3);
	// A textured square as two triangles.
	auto checker = Checker();
	const qn::Vector3 square[6] = {{34, 4, 0}, {60, 4, 0}, {60, 30, 0}, {34, 4, 0}, {60, 30, 0}, {34, 30, 0}};
	const qn::Vector2 uvs[6] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
	// Without indices the index count is 0 and every three vertices in turn make a triangle.
	rs.DrawTriangles(2, square, nullptr, uvs, checker.get(), nullptr, 0);
	// The counters add up over calls: 1 indexed triangle plus 2 of the square make 3, and lines
	// are counted apart.
	EXPECT_EQ(rs.stats.lines_drawn, 3u);
	EXPECT_EQ(rs.stats.triangles_drawn, 3u);

	const qn::Picture picture = Capture(); // top row first
	const uint8_t *line = Pixel(picture, 32, 3); // the top line, y = 60 from the bottom
	EXPECT_EQ(line[0], 255);
	EXPECT_EQ(line[1], 255);
	EXPECT_EQ(line[2], 255);
	// Row 57 is y = 6, so the pixel's centre is (6.5, 6.5), 2.5 of 26 units from the corner along
	// both axes. Red keeps a weight of 1 - 2 x 2.5 / 26, about 0.81, or 206 of 255.
	EXPECT_GT(Pixel(picture, 6, 57)[0], 200); // the triangle's red corner
	EXPECT_TRUE(MatchesGolden(picture, "lines_and_triangles", kGoldenMax, kGoldenMean, "render"));
}

TEST_F(RenderGolden, SpritesAndScreenQuads) {
	qn::RenderSystem &rs = *render_system;
	auto checker = Checker();
	// The background: the checker's lower-left quarter stretched over the screen.
	ASSERT_TRUE(backend->SetShader(rs.core_shaders[qn::CoreShaderSingleTexture2D]));
	// The variable is looked up by name without naming a shader, so the shader has to be set
	// first.
	backend->SetShaderTexture(backend->GetShaderVariable("u_tex"), *checker);
	rs.DrawFullscreenQuad(qn::Vector2(0.5f, 0.5f));
	// A quad over the upper-right part of the screen with the whole checker.
	rs.DrawQuad(0.f, 0.f, 1.f, 1.f, 0.625f, 0.625f, 0.9375f, 0.9375f);
	// Camera-facing sprites in the vertex colour, one of them half size.
	const qn::Vector3 positions[3] = {{12, 12, 0}, {32, 12, 0}, {52, 12, 0}};
	const qn::Color colors[3] = {{1, 1, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}};
	const float sizes[3] = {1.f, 0.5f, 1.f};
	rs.DrawSprites(3, positions, checker.get(), colors, sizes, 8.f);
	// Three sprites of two triangles each; the two quads drawn before them are not in this count.
	EXPECT_EQ(rs.stats.triangles_drawn, 6u);
	EXPECT_TRUE(MatchesGolden(Capture(), "sprites_and_quads", kGoldenMax, kGoldenMean, "render"));
}

TEST_F(RenderGolden, GlyphQuadsOfTheDefaultFontThroughTheBatcher) {
	qn::RenderSystem &rs = *render_system;
	qn::Matrix4 at = qn::Matrix4::Identity;
	at.SetTranslation(qn::Vector3(2.f, 40.f, 0.f));
	ASSERT_TRUE(rs.default_font->Write(rs, "Quenor\ngl", at, qn::Color(1.f, 0.85f, 0.3f, 1.f), 1.f, true, false));
	ASSERT_FALSE(rs.quad_batcher.batches.empty());
	// Write has only queued the glyphs. Blending is set up before Flush, which issues their draws.
	backend->EnableBlending(true);
	backend->SetBlendFunc(qn::BlendSrcAlpha, qn::BlendOneMinusSrcAlpha);
	rs.quad_batcher.Flush(rs);
	EXPECT_TRUE(rs.quad_batcher.batches.empty());
	// Two triangles for each glyph; the line break adds none.
	EXPECT_EQ(rs.stats.triangles_drawn, 16u); // eight glyphs
	EXPECT_TRUE(MatchesGolden(Capture(), "glyphs", kGoldenMax, kGoldenMean, "render"));
}

const char *const kPlainSurface = R"(
variant {
	vertex {
		source %{ %out.position% = vModelViewProjectionMatrix * vec4(vPosition, 1.0); %}
	}
	pixel {
		source %{ %out.color% = vec4(1.0, 0.5, 0.0, 1.0); %}
	}
}
)";

// The model matrix comes from the instance here, so one draw can place several objects. The colour
// differs from the plain surface's to show which program drew a pixel.
const char *const kInstancedSurface = R"(
variant {
	vertex {
		source %{ %out.position% = vViewProjectionMatrix * (vInstanceModelMatrix * vec4(vPosition, 1.0)); %}
	}
	pixel {
		source %{ %out.color% = vec4(0.0, 0.8, 1.0, 1.0); %}
	}
}
)";

TEST_F(RenderGolden, PrimitivesSingleAndInstanced) {
	qn::RenderSystem &rs = *render_system;
	const qn::RenderPass pass{qn::RenderPass::Opaque, qn::RenderPass::FS_Constant, nullptr};
	auto surface = std::make_shared<qn::SurfaceShader>("surface");
	surface->programs[pass.pass] = BuildProgram("plain", kPlainSurface);
	// The table holds the plain programs first, by pass, and the instanced ones PassCount entries
	// later.
	surface->programs[qn::RenderPass::PassCount + pass.pass] = BuildProgram("instanced", kInstancedSurface);
	// With both sides drawn, the winding of the square cannot make it vanish.
	surface->surface_flags = qn::SurfaceDoubleSided;
	auto shared = std::make_shared<qn::RenderMaterial>("shared");
	shared->surface_shader = surface;
	// A second material object on the same surface keeps its primitive out of the shared batch.
	auto alone = std::make_shared<qn::RenderMaterial>("alone");
	alone->surface_shader = surface;

	const float square[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
	auto vertices = backend->NewBufferWithData(square, sizeof(square), qn::VertexBuffer, qn::BufferStatic);
	const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
	auto index_buffer = backend->NewBufferWithData(indices, sizeof(indices), qn::IndexBuffer, qn::BufferStatic);
	const auto primitive = [&](const std::shared_ptr<qn::RenderMaterial> &material, float x, float y, float size) {
		qn::RenderPrimitive p;
		p.index_count = 6;
		p.index_buffer = index_buffer;
		p.vertex_buffer = vertices;
		p.vertex_layout = qn::GetPositionVertexLayout();
		// The unit square is scaled, then moved: (6, 6, 20) covers 6 to 26 on both axes.
		p.model = qn::Matrix4::TransformationMatrix(qn::Vector3(x, y, 0.f), qn::Matrix3::Identity,
			qn::Vector3(size, size, 1.f));
		p.previous_model = p.model;
		p.material = material;
		return p;
	};
	// Two of one buffer and material at one depth: one instanced draw; the third alone.
	const qn::RenderPrimitive primitives[3] = {primitive(shared, 6, 6, 20), primitive(alone, 22, 34, 24),
		primitive(shared, 38, 6, 20)};
	// Throws away the calls recorded so far, such as those of the buffer uploads, so that the next
	// take holds those of the primitives only.
	qn_test::TakeGlCalls();
	qn::DrawRenderPrimitives(rs, primitives, 3, pass);
	const auto calls = qn_test::TakeGlCalls();
	// The two shared primitives are not neighbours in the array, the lone one stands between them,
	// and they must still end up in one draw.
	EXPECT_EQ(qn_test::CallsStartingWith(calls, "DrawElementsInstanced").size(), 1u);
	EXPECT_EQ(qn_test::CallsStartingWith(calls, "DrawElements").size(), 1u);
	EXPECT_EQ(rs.stats.instanced_batch_size, 2u);
	const qn::Picture picture = Capture();
	// Row 47 is y = 16, inside the first square.
	EXPECT_EQ(Pixel(picture, 16, 47)[2], 255); // an instance, cyan
	// Row 16 is y = 47, inside the lone square, which covers x 22 to 46 and y 34 to 58.
	EXPECT_EQ(Pixel(picture, 34, 16)[0], 255); // the single one, orange
	EXPECT_TRUE(MatchesGolden(picture, "primitives", kGoldenMax, kGoldenMean, "render"));
}

} // namespace
