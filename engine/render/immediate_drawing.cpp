/*
 * Draws lines, triangles, camera-facing sprites and screen rectangles straight from arrays or
 * coordinates the caller passes in. Lines and triangles go through draw_immediate and sprites
 * through a loop of their own; both bind a core shader, then rewrite one shared pair of buffers
 * with packed vertices and 16-bit indices before each draw. DrawQuad differs: it uses separate
 * quad buffers and binds no shader, so the caller must have set one beforehand.
 */
#include "engine/render/render_system.h"

#include "engine/renderer/renderer.h"
#include "foundation/format.h"
#include "foundation/log.h"

#include <algorithm>
#include <cstring>

namespace qn {

namespace {

// 16-bit indices reach this many vertices.
constexpr unsigned kMaxImmediateVertices = 65536;
constexpr uint32_t kImmediateVertexBytes = 20;

// NaN fails the first comparison and becomes 0, which keeps the integer conversions in
// write_vertex defined.
float clamp_unit(float v) { return v >= 0.f ? (v <= 1.f ? v : 1.f) : 0.f; }

// Packs three floats, four colour bytes and two 16-bit UVs into 20 bytes, truncating rather than
// rounding: a colour of 0.5 gives 127.5 and is stored as 127. UVs outside 0 to 1 are clamped, so a
// texture cannot be repeated through these vertices.
void write_vertex(uint8_t *out, const Vector3 &p, const Color &c, const Vector2 &uv) {
	const float xyz[3] = {p.x, p.y, p.z};
	std::memcpy(out, xyz, 12);
	out[12] = uint8_t(clamp_unit(c.r) * 255.f);
	out[13] = uint8_t(clamp_unit(c.g) * 255.f);
	out[14] = uint8_t(clamp_unit(c.b) * 255.f);
	out[15] = uint8_t(clamp_unit(c.a) * 255.f);
	const uint16_t st[2] = {uint16_t(clamp_unit(uv.x) * 65535.f), uint16_t(clamp_unit(uv.y) * 65535.f)};
	std::memcpy(out + 16, st, 4);
}

// The buffer holds at least `size` bytes afterwards: recreated at exactly that size when smaller.
bool ensure_buffer(Renderer &renderer, std::shared_ptr<GpuBuffer> &buffer, uint32_t size, BufferType type) {
	if (!buffer)
		buffer = renderer.NewBuffer();
	if (!buffer)
		return false;
	// A larger buffer is kept as it is, so draws must pass their own index count and not derive it
	// from the buffer size.
	if (renderer.GetBufferSize(*buffer) >= size)
		return true;
	return renderer.CreateBuffer(*buffer, nullptr, size, type, BufferDynamic);
}

const Color kWhite(1.f, 1.f, 1.f, 1.f);

// The corners of the two triangles of a sprite.
constexpr unsigned kQuadCorners[6] = {0, 1, 2, 0, 2, 3};

} // namespace

// False when there is no renderer or the shader cannot be set; a true result is what lets the draw
// functions dereference renderer.
bool RenderSystem::bind_immediate(uint32_t index, const Texture *texture) {
	if (!renderer)
		return false;
	// Without Initialize (hosts that only write text) the shader is loaded on first use.
	if (!core_shaders[index])
		core_shaders[index] = renderer->LoadShader(GetCoreShaderPath(index), true);
	if (!renderer->SetShader(core_shaders[index]))
		return false;
	if (texture)
		renderer->SetShaderTexture(renderer->GetShaderVariable("u_tex"), *texture);
	SetShaderEngineValues();
	return true;
}

bool RenderSystem::BindImmediateShader(bool with_color) {
	return bind_immediate(with_color ? CoreShaderSingleColor : CoreShaderSimple, nullptr);
}

bool RenderSystem::BindImmediateTextureShader(bool with_color, const Texture &texture) {
	return bind_immediate(with_color ? CoreShaderSingleTextureColor : CoreShaderSingleTexture, &texture);
}

// count is in items of per_item vertices each. positions, colors and uvs are parallel arrays that
// may each be null. With indices they hold vertex_count entries; without, count * per_item, and
// vertex_count is ignored.
void RenderSystem::draw_immediate(GpuPrimitiveType primitive, unsigned per_item, unsigned count,
	const Vector3 *positions, const Color *colors, const Vector2 *uvs, const Texture *texture,
	const uint16_t *indices, unsigned vertex_count) {
	if (count == 0)
		return;
	const char *what = primitive == GpuPrimitiveLines ? "DrawLines" : "DrawTriangles";
	if (indices && vertex_count > kMaxImmediateVertices) {
		// 16-bit indices cannot reach the vertices past 65536; drawing them would need indices
		// the caller did not give.
		warn(format("%1: %2 vertices are more than 16-bit indices reach (65536); nothing drawn")
				 .arg(what)
				 .arg(uint32_t(vertex_count)));
		return;
	}
	if (!(texture ? BindImmediateTextureShader(colors != nullptr, *texture) : BindImmediateShader(colors != nullptr)))
		return;
	Renderer &r = *renderer;

	// Without indices the items are consecutive vertices: they are drawn in runs that 16-bit
	// indices reach.
	const unsigned items_per_draw = indices ? count : kMaxImmediateVertices / per_item;
	// Unindexed triangles go 65536 / 3 = 21845 at a time, so 30000 of them take two draws: 21845,
	// then 8155 starting at vertex 65535. Dividing by whole items keeps a triangle from straddling
	// two draws. Indexed input runs once.
	for (unsigned first = 0; first < count; first += items_per_draw) {
		const unsigned items = std::min(count - first, items_per_draw);
		const unsigned index_count = items * per_item;
		const unsigned first_vertex = indices ? 0 : first * per_item;
		const unsigned vertices = indices ? vertex_count : index_count;

		if (!ensure_buffer(r, immediate_index_buffer, index_count * 2, IndexBuffer))
			return;
		auto *index_out = static_cast<uint16_t *>(r.MapBuffer(*immediate_index_buffer));
		if (!index_out)
			return;
		if (indices)
			std::memcpy(index_out, indices, size_t(index_count) * 2);
		else
			for (unsigned i = 0; i < index_count; ++i)
				index_out[i] = uint16_t(i);
		r.UnmapBuffer(*immediate_index_buffer);
		r.SetIndexSource(*immediate_index_buffer);

		if (!ensure_buffer(r, immediate_vertex_buffer, vertices * kImmediateVertexBytes, VertexBuffer))
			return;
		auto *vertex_out = static_cast<uint8_t *>(r.MapBuffer(*immediate_vertex_buffer));
		if (!vertex_out)
			return;
		for (unsigned v = 0; v < vertices; ++v) {
			// Each run's vertices land at the start of the buffer, which is why the generated
			// indices restart at 0.
			const unsigned at = first_vertex + v;
			write_vertex(vertex_out + size_t(v) * kImmediateVertexBytes, positions ? positions[at] : Vector3(),
				colors ? colors[at] : kWhite, uvs ? uvs[at] : Vector2());
		}
		r.UnmapBuffer(*immediate_vertex_buffer);
		r.SetVertexSource(*immediate_vertex_buffer, immediate_vertex_layout);

		r.DrawElements(primitive, index_count, IndexUShort, 0);
		(primitive == GpuPrimitiveLines ? stats.lines_drawn : stats.triangles_drawn) += items;
	}
}

void RenderSystem::DrawLines(unsigned count, const Vector3 *positions, const Color *colors, const Vector2 *uvs,
	const Texture *texture, const uint16_t *indices, unsigned vertex_count) {
	draw_immediate(GpuPrimitiveLines, 2, count, positions, colors, uvs, texture, indices, vertex_count);
}

void RenderSystem::DrawTriangles(unsigned count, const Vector3 *positions, const Color *colors, const Vector2 *uvs,
	const Texture *texture, const uint16_t *indices, unsigned vertex_count) {
	draw_immediate(GpuPrimitiveTriangles, 3, count, positions, colors, uvs, texture, indices, vertex_count);
}

void RenderSystem::DrawSprites(unsigned count, const Vector3 *positions, const Texture *texture,
	const Color *colors, const float *sizes, float size) {
	// The bind comes before the empty check, so a call with count 0 still changes the current
	// shader and texture.
	if (!texture || !BindImmediateTextureShader(colors != nullptr, *texture))
		return;
	if (count == 0 || !positions)
		return;
	Renderer &r = *renderer;
	const Vector3 right = r.view_matrix.GetColumn(0);
	const Vector3 up = r.view_matrix.GetColumn(1);
	// Four vertices a sprite: 16384 sprites are what 16-bit indices reach in one draw.
	constexpr unsigned kSpritesPerDraw = kMaxImmediateVertices / 4;
	for (unsigned first = 0; first < count; first += kSpritesPerDraw) {
		const unsigned sprites = std::min(count - first, kSpritesPerDraw);
		if (!ensure_buffer(r, immediate_index_buffer, sprites * 12, IndexBuffer))
			return;
		auto *index_out = static_cast<uint16_t *>(r.MapBuffer(*immediate_index_buffer));
		if (!index_out)
			return;
		// In a full run the last sprite, k = 16383, uses indices 65532 to 65535, the top of the
		// 16-bit range.
		for (unsigned k = 0; k < sprites; ++k)
			for (unsigned i = 0; i < 6; ++i)
				index_out[k * 6 + i] = uint16_t(4 * k + kQuadCorners[i]);
		r.UnmapBuffer(*immediate_index_buffer);
		r.SetIndexSource(*immediate_index_buffer);

		if (!ensure_buffer(r, immediate_vertex_buffer, sprites * 4 * kImmediateVertexBytes, VertexBuffer))
			return;
		auto *vertex_out = static_cast<uint8_t *>(r.MapBuffer(*immediate_vertex_buffer));
		if (!vertex_out)
			return;
		for (unsigned k = 0; k < sprites; ++k) {
			const unsigned i = first + k;
			// Half the side, not the whole: with unit-length axes, size 0.5 and sizes[i] 2 give s
			// = 1 and a sprite 2 units wide.
			const float s = sizes ? size * sizes[i] : size;
			const Vector3 &p = positions[i];
			const Color &c = colors ? colors[i] : kWhite;
			uint8_t *out = vertex_out + size_t(k) * 4 * kImmediateVertexBytes;
			// Corners run upper left, upper right, lower right, lower left, the order kQuadCorners
			// relies on.
			write_vertex(out, p + (up - right) * s, c, Vector2(0.f, 0.f));
			write_vertex(out + 20, p + (right + up) * s, c, Vector2(1.f, 0.f));
			write_vertex(out + 40, p + (right - up) * s, c, Vector2(1.f, 1.f));
			write_vertex(out + 60, p - (right + up) * s, c, Vector2(0.f, 1.f));
		}
		r.UnmapBuffer(*immediate_vertex_buffer);
		r.SetVertexSource(*immediate_vertex_buffer, immediate_vertex_layout);
		r.DrawElements(GpuPrimitiveTriangles, sprites * 6, IndexUShort, 0);
		stats.triangles_drawn += 2 * sprites;
	}
}

// Edges are given as 0 to 1 across the viewport and mapped to -1 to 1, so 0.25 becomes -0.5. UVs
// stay unclamped floats here, unlike those of the immediate vertices.
void RenderSystem::DrawQuad(float s0, float t0, float s1, float t1, float x0, float y0, float x1, float y1) {
	if (!renderer || !quad_index_buffer || !quad_vertex_buffer)
		return;
	Renderer &r = *renderer;
	const auto clip = [](float p) { return 2.f * p - 1.f; };
	// Position (z = 1, the far plane) and UV per corner.
	const float vertices[20] = {
		clip(x0), clip(y0), 1.f, s0, t0,
		clip(x1), clip(y0), 1.f, s1, t0,
		clip(x1), clip(y1), 1.f, s1, t1,
		clip(x0), clip(y1), 1.f, s0, t1,
	};
	// Only the corners change per call; the index buffer is used as it was created and must
	// already hold the six 16-bit indices drawn below.
	if (!r.UpdateBuffer(*quad_vertex_buffer, vertices, 0, sizeof(vertices)))
		return;
	r.SetIndexSource(*quad_index_buffer);
	r.SetVertexSource(*quad_vertex_buffer, GetPositionUV0VertexLayout());
	SetShaderEngineValues();
	r.DrawElements(GpuPrimitiveTriangles, 6, IndexUShort, 0);
}

// The UVs start at 0, 0, so a uv_scale of 0.5, 0.5 stretches one quarter of the texture over the
// whole viewport.
void RenderSystem::DrawFullscreenQuad(const Vector2 &uv_scale) {
	DrawQuad(0.f, 0.f, uv_scale.x, uv_scale.y, 0.f, 0.f, 1.f, 1.f);
}

} // namespace qn
