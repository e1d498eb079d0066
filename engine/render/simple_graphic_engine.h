#pragma once

#include "foundation/color.h"
#include "foundation/matrix4.h"
#include "foundation/vector2.h"
#include "foundation/vector3.h"
#include "foundation/vector4.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

class RenderGeometry;
class Renderer;
class RenderSystem;
class Texture;
struct RasterFont;

// Queues simple primitives (lines, triangles, textured quads, text, whole geometries) from any
// thread under a small current render state, and draws everything queued, in submission order,
// on the render thread through the render system's immediate drawing. Consecutive primitives of
// the same kind and state share one batch, so a frame of debug lines costs one draw call per
// 32,767 lines. Primitives stay queued until Clear: a caller that wants one frame of them draws
// and then clears.
class SimpleGraphicEngine {
public:
	// Kinds of batch; 0 is "no current batch".
	enum Kind : int { KindNone = 0, KindLine = 1, KindTriangle = 2, KindText = 3, KindQuad = 4, KindGeometry = 5 };

	// One run of primitives of one kind drawn under one render state, copied from the engine when
	// the batch is made.
	class Batch {
	public:
		virtual ~Batch() = default;
		virtual void Draw(RenderSystem &render_system, Renderer &renderer) = 0;
		// Whether the batch takes no further primitive.
		virtual bool IsFull() const { return false; }

		int kind = KindNone;
		int blend_mode = 0;
		int culling_mode = 1;
		uint8_t depth_flags = 3;
	};

	// Two positions and two colours per line. Full at 32,767 lines: the immediate drawing indexes
	// its vertices with 16 bits.
	class LineBatch : public Batch {
	public:
		LineBatch();
		void Draw(RenderSystem &render_system, Renderer &renderer) override;
		bool IsFull() const override { return positions.size() > 65533; }

		std::vector<Vector3> positions;
		std::vector<Color> colors;
	};

	// Three positions and three colours per triangle; full at 21,845 triangles.
	class TriangleBatch : public Batch {
	public:
		TriangleBatch();
		void Draw(RenderSystem &render_system, Renderer &renderer) override;
		bool IsFull() const override { return positions.size() > 65534; }

		std::vector<Vector3> positions;
		std::vector<Color> colors;
	};

	// Lines of text, each written through its raster font; the glyph quads are flushed together.
	class TextBatch : public Batch {
	public:
		struct Record {
			std::shared_ptr<RasterFont> font;
			Matrix4 world;
			std::string text;
			Color color;
			float size = 1.f;
			bool face_camera = false; // orient the text to the camera instead of the matrix
		};

		TextBatch();
		void Draw(RenderSystem &render_system, Renderer &renderer) override;

		std::vector<Record> records;
		bool snap = true; // glyph positions floored to whole pixels
	};

	// Textured quads of one texture as indexed triangles; full at 10,922 quads.
	class QuadBatch : public Batch {
	public:
		QuadBatch();
		void Draw(RenderSystem &render_system, Renderer &renderer) override;
		bool IsFull() const override { return indices.size() > 65531; }

		std::shared_ptr<Texture> texture;
		std::vector<uint16_t> indices;
		std::vector<Vector3> positions;
		std::vector<Vector2> uvs;
		std::vector<Color> colors;
	};

	// Instances of one render geometry, one world matrix each.
	class GeometryBatch : public Batch {
	public:
		void Draw(RenderSystem &render_system, Renderer &renderer) override;

		std::shared_ptr<RenderGeometry> geometry;
		std::vector<Matrix4> matrices;
	};

	SimpleGraphicEngine();
	~SimpleGraphicEngine();
	SimpleGraphicEngine(const SimpleGraphicEngine &) = delete;
	SimpleGraphicEngine &operator=(const SimpleGraphicEngine &) = delete;

	// State; each setter applies to the primitives queued after it.
	// 0 no blending, 1 alpha blending, 2 additive; other values draw without blending.
	void SetBlendMode(int mode);
	int GetBlendMode() const;
	// 1 culls the renderer's default face, 2 culls nothing; other values cull the other face.
	void SetCullingMode(int mode);
	int GetCullingMode() const;
	void SetDepthTest(bool enabled);
	bool GetDepthTest() const;
	void SetDepthWrite(bool enabled);
	bool GetDepthWrite() const;
	// Copied into each text batch made from now on.
	void SetTextSnapping(bool snap);
	bool GetTextSnapping() const;

	// Primitives, all positions in world units.
	void Line(Vector3 a, Vector3 b, const Color &color_a, const Color &color_b);
	void Triangle(Vector3 a, Vector3 b, Vector3 c, const Color &color_a, const Color &color_b, const Color &color_c);
	// `uv` is (umin, vmin, umax, vmax); the corners take (umin, vmax), (umin, vmin), (umax, vmin),
	// (umax, vmax) in order.
	void Quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector4 uv, std::shared_ptr<Texture> texture,
		const Color &color_a, const Color &color_b, const Color &color_c, const Color &color_d);
	// Text laid in the plane of the matrix.
	void Text(const Matrix4 &world, const std::string &text, const Color &color, std::shared_ptr<RasterFont> font,
		float size);
	// Text at a point, facing the camera.
	void Text(float x, float y, float z, const std::string &text, const Color &color,
		std::shared_ptr<RasterFont> font, float size);
	// One instance of the geometry; `rotation` holds Euler angles in the default order.
	void Geometry(Vector3 position, Vector3 rotation, Vector3 scale, std::shared_ptr<RenderGeometry> geometry);

	// Draws every batch in order, on the render thread; the batches stay queued.
	void Draw(RenderSystem &render_system);
	// Deletes every batch; the next primitive starts a new one.
	void Clear();
	// The same as tasks bound to task worker 0 (the render thread), run at once there. The task
	// keeps the queued batches alive, so the engine may be destroyed before it runs.
	void PostDraw(RenderSystem &render_system);
	void PostClear();
	void PostDrawAndClear(RenderSystem &render_system);

	// How many batches are queued, and the kind of each in drawing order.
	size_t GetBatchCount() const;
	std::vector<int> GetBatchKinds() const;

private:
	struct State;
	std::shared_ptr<State> state;
};

} // namespace qn
