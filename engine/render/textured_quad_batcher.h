#pragma once

// Textured quads collected per texture and drawn together: the glyph quads of the raster fonts.

#include "foundation/color.h"
#include "foundation/vector2.h"
#include "foundation/vector3.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace qn {

class RenderSystem;
class Texture;

class TexturedQuadBatcher {
public:
	// The quads of one texture: four corners each, in the order given.
	struct Batch {
		std::vector<Vector3> positions;
		std::vector<Vector2> uvs;
		std::vector<Color> colors;
	};

	// Appends the quad's four corners to the batch of the texture (made on first use).
	void AddQuad(const Vector3 positions[4], const Vector2 uvs[4], const Color colors[4],
		std::shared_ptr<Texture> texture);
	// Draws every batch in texture order as triangles (corners 0, 1, 2 and 0, 2, 3 of each quad)
	// through the render system's immediate drawing, with vertex colours and the texture and the
	// engine values of the renderer's matrices, then empties the batches. One draw holds at most
	// 16384 quads (what 16-bit indices reach); a larger batch is drawn in several.
	void Flush(RenderSystem &render_system);

	std::map<std::shared_ptr<Texture>, Batch> batches; // ordered by texture address
	std::vector<uint16_t> indices;                     // 4k, 4k+1, 4k+2, 4k, 4k+2, 4k+3 per quad; only grows
};

// The shader the batches are drawn with.
constexpr const char *TexturedQuadShaderPath = "@core/shaders/single_texture_color.isl";

} // namespace qn
