#pragma once

#include "engine/render/simple_graphic_engine.h"
#include "scene/graph/component.h"

#include <memory>
#include <string>

namespace qn {

class RenderSystem;

// A scene-level component that draws over the scene's frame: the scene calls it after the
// renderables of each of its frames are drawn, and again once the frame is complete, in the
// order of its scene components, on the render thread.
class SceneOverlay : public Component, public std::enable_shared_from_this<SceneOverlay> {
public:
	std::string GetTypeName() const override = 0;
	std::string GetAspect() const override = 0;
	std::shared_ptr<Component> GetSharedPtr() override = 0;
	// Kept for the layout of the operations; nothing calls it.
	virtual void EmptyHook(int) {}
	// Draws over the frame, after its renderables.
	virtual void DrawAfterRenderables(RenderSystem &render_system) = 0;
	// The frame is complete.
	virtual void OnPostRenderFrame(RenderSystem &render_system) = 0;
};

// An overlay of simple primitives queued from any thread and drawn over the next frame of its
// scene, then dropped when that frame is complete: flat in pixels from the bottom-left corner of
// the viewport (Is2DOverlay), or in world units under the camera's view and projection.
// Primitives queued after a frame's overlay draw and before its completion are dropped unseen.
class SimpleGraphicSceneOverlay : public SceneOverlay {
public:
	explicit SimpleGraphicSceneOverlay(bool is_2d = true);

	// The aspect text, as every overlay reports; the registered type is
	// "SimpleGraphicSceneOverlay".
	std::string GetTypeName() const override { return "SceneOverlay"; }
	std::string GetAspect() const override { return "SceneOverlay"; }
	std::shared_ptr<Component> GetSharedPtr() override { return shared_from_this(); }
	void DrawAfterRenderables(RenderSystem &render_system) override;
	void OnPostRenderFrame(RenderSystem &render_system) override;

	bool GetIs2DOverlay() const { return is_2d; }
	// Deferred through the commit queue like every component setter.
	void SetIs2DOverlay(bool value);

	// The drawer's operations, forwarded unchanged.
	void Line(Vector3 a, Vector3 b, const Color &color_a, const Color &color_b) {
		engine.Line(a, b, color_a, color_b);
	}
	void Triangle(Vector3 a, Vector3 b, Vector3 c, const Color &color_a, const Color &color_b, const Color &color_c) {
		engine.Triangle(a, b, c, color_a, color_b, color_c);
	}
	void Quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector4 uv, std::shared_ptr<Texture> texture,
		const Color &color_a, const Color &color_b, const Color &color_c, const Color &color_d) {
		engine.Quad(a, b, c, d, uv, std::move(texture), color_a, color_b, color_c, color_d);
	}
	void Text(const Matrix4 &world, const std::string &text, const Color &color, std::shared_ptr<RasterFont> font,
		float size) {
		engine.Text(world, text, color, std::move(font), size);
	}
	void Text(float x, float y, float z, const std::string &text, const Color &color,
		std::shared_ptr<RasterFont> font, float size) {
		engine.Text(x, y, z, text, color, std::move(font), size);
	}
	void Geometry(Vector3 position, Vector3 rotation, Vector3 scale, std::shared_ptr<RenderGeometry> geometry) {
		engine.Geometry(position, rotation, scale, std::move(geometry));
	}
	void SetBlendMode(int mode) { engine.SetBlendMode(mode); }
	int GetBlendMode() const { return engine.GetBlendMode(); }
	void SetCullingMode(int mode) { engine.SetCullingMode(mode); }
	int GetCullingMode() const { return engine.GetCullingMode(); }
	void SetDepthTest(bool enabled) { engine.SetDepthTest(enabled); }
	bool GetDepthTest() const { return engine.GetDepthTest(); }
	void SetDepthWrite(bool enabled) { engine.SetDepthWrite(enabled); }
	bool GetDepthWrite() const { return engine.GetDepthWrite(); }
	void SetTextSnapping(bool snap) { engine.SetTextSnapping(snap); }
	bool GetTextSnapping() const { return engine.GetTextSnapping(); }

	SimpleGraphicEngine &GetEngine() { return engine; }

private:
	bool is_2d;
	SimpleGraphicEngine engine;
};

} // namespace qn
