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
struct GpuBuffer;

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
	// Draws every batch in texture order through the render system's renderer, two triangles per
	// quad (corners 0, 1, 2 and 0, 2, 3) with the textured vertex-colour shader, then empties them.
	// Nothing is drawn without a renderer or when the shader is not ready; the batches are emptied
	// all the same. One draw holds at most 16384 quads; a larger batch is drawn in several.
	void Flush(RenderSystem &render_system);

	std::map<std::shared_ptr<Texture>, Batch> batches; // ordered by texture address
	std::vector<uint16_t> indices;                     // 4k, 4k+1, 4k+2, 4k, 4k+2, 4k+3 per quad; only grows
	std::shared_ptr<GpuBuffer> index_buffer;
	std::shared_ptr<GpuBuffer> vertex_buffer;
};

// The shader the batches are drawn with.
constexpr const char *TexturedQuadShaderPath = "@core/shaders/single_texture_color.isl";

} // namespace qn
