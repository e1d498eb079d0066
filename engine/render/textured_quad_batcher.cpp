/*
 * Collects quads in one batch per texture, then draws and discards them in Flush. Each draw gets
 * vertex pointers moved to its first quad, so its indices start again at 0 and one index list
 * serves every draw of every batch.
 */
#include "engine/render/textured_quad_batcher.h"

#include "engine/render/render_system.h"
#include "engine/renderer/texture.h"

#include <algorithm>

namespace qn {

namespace {

// 16-bit indices reach 65536 vertices: 16384 quads.
constexpr size_t kMaxQuadsPerDraw = 16384;

} // namespace

void TexturedQuadBatcher::AddQuad(const Vector3 positions[4], const Vector2 uvs[4], const Color colors[4],
	std::shared_ptr<Texture> texture) {
	// A null texture gets a batch too, which Flush drops undrawn.
	Batch &batch = batches[std::move(texture)];
	batch.positions.insert(batch.positions.end(), positions, positions + 4);
	batch.uvs.insert(batch.uvs.end(), uvs, uvs + 4);
	batch.colors.insert(batch.colors.end(), colors, colors + 4);
}

void TexturedQuadBatcher::Flush(RenderSystem &render_system) {
	for (auto &[texture, batch] : batches) {
		const size_t quads = batch.positions.size() / 4;
		if (!texture || quads == 0)
			continue;
		// Indices are needed only for the largest single draw: 20000 quads need 16384 * 6 = 98304
		// and go out as 16384 and then 3616 quads.
		const size_t needed = std::min(quads, kMaxQuadsPerDraw) * 6;
		for (size_t k = indices.size() / 6; indices.size() < needed; ++k) {
			const uint16_t base = uint16_t(k * 4);
			for (uint16_t i : {0, 1, 2, 0, 2, 3})
				indices.push_back(uint16_t(base + i));
		}
		for (size_t first = 0; first < quads; first += kMaxQuadsPerDraw) {
			const size_t count = std::min(quads - first, kMaxQuadsPerDraw);
			render_system.DrawTriangles(unsigned(count * 2), batch.positions.data() + first * 4,
				batch.colors.data() + first * 4, batch.uvs.data() + first * 4, texture.get(), indices.data(),
				unsigned(count * 4));
		}
		batch = Batch();
	}
	batches.clear();
}

} // namespace qn
