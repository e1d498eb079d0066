#include "engine/render/textured_quad_batcher.h"

#include "engine/renderer/gpu_buffer.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/render/render_system.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/texture.h"
#include "engine/renderer/vertex_layout.h"

#include <algorithm>
#include <cstring>

namespace qn {

namespace {

// 16-bit indices reach 65536 vertices: 16384 quads.
constexpr size_t kMaxQuadsPerDraw = 16384;
constexpr uint32_t kVertexBytes = 20;

// Position (3 floats), colour (4 normalised bytes), UV (2 normalised 16-bit values).
const VertexLayout &quad_vertex_layout() {
	static const VertexLayout layout = [] {
		VertexLayout l;
		l.AddAttribute(0, 3, VertexFloat, false);  // vPosition
		l.AddAttribute(6, 4, VertexUByte, true);   // vColor0
		l.AddAttribute(2, 2, VertexUShort, true);  // vUV0
		return l;
	}();
	return layout;
}

float clamp_unit(float v) { return v >= 0.f ? (v <= 1.f ? v : 1.f) : 0.f; }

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

// The buffer holds at least `size` bytes afterwards (recreated at exactly that size when smaller).
bool ensure_buffer(Renderer &renderer, std::shared_ptr<GpuBuffer> &buffer, uint32_t size, BufferType type) {
	if (!buffer)
		buffer = renderer.NewBuffer();
	if (!buffer)
		return false;
	if (renderer.GetBufferSize(*buffer) >= size)
		return true;
	return renderer.CreateBuffer(*buffer, nullptr, size, type, BufferDynamic);
}

} // namespace

void TexturedQuadBatcher::AddQuad(const Vector3 positions[4], const Vector2 uvs[4], const Color colors[4],
	std::shared_ptr<Texture> texture) {
	Batch &batch = batches[std::move(texture)];
	batch.positions.insert(batch.positions.end(), positions, positions + 4);
	batch.uvs.insert(batch.uvs.end(), uvs, uvs + 4);
	batch.colors.insert(batch.colors.end(), colors, colors + 4);
}

void TexturedQuadBatcher::Flush(RenderSystem &render_system) {
	const std::shared_ptr<Renderer> renderer = render_system.renderer;
	std::shared_ptr<GpuShader> shader;
	if (renderer)
		shader = renderer->LoadShader(TexturedQuadShaderPath, true);
	for (auto &[texture, batch] : batches) {
		const size_t quads = batch.positions.size() / 4;
		if (!renderer || !shader || !texture || quads == 0 || !renderer->SetShader(shader))
			continue;
		const ShaderVariable u_tex = renderer->GetShaderVariable("u_tex");
		renderer->SetShaderTexture(u_tex, *texture);

		const size_t needed = std::min(quads, kMaxQuadsPerDraw) * 6;
		for (size_t k = indices.size() / 6; indices.size() < needed; ++k) {
			const uint16_t base = uint16_t(k * 4);
			for (uint16_t i : {0, 1, 2, 0, 2, 3})
				indices.push_back(uint16_t(base + i));
		}
		for (size_t first = 0; first < quads; first += kMaxQuadsPerDraw) {
			const size_t count = std::min(quads - first, kMaxQuadsPerDraw);
			const uint32_t index_bytes = uint32_t(count * 6 * sizeof(uint16_t));
			const uint32_t vertex_bytes = uint32_t(count * 4 * kVertexBytes);
			if (!ensure_buffer(*renderer, index_buffer, index_bytes, IndexBuffer) ||
				!ensure_buffer(*renderer, vertex_buffer, vertex_bytes, VertexBuffer))
				break;
			if (!renderer->UpdateBuffer(*index_buffer, indices.data(), 0, index_bytes))
				break;
			std::vector<uint8_t> vertices(vertex_bytes);
			for (size_t v = 0; v < count * 4; ++v) {
				const size_t at = first * 4 + v;
				write_vertex(vertices.data() + v * kVertexBytes, batch.positions[at], batch.colors[at], batch.uvs[at]);
			}
			if (!renderer->UpdateBuffer(*vertex_buffer, vertices.data(), 0, vertex_bytes))
				break;
			renderer->SetIndexSource(*index_buffer);
			renderer->SetVertexSource(*vertex_buffer, quad_vertex_layout());
			renderer->DrawElements(GpuPrimitiveTriangles, uint32_t(count * 6), IndexUShort, 0);
		}
	}
	batches.clear();
}

} // namespace qn
