#pragma once

#include "engine/render/textured_quad_batcher.h"
#include "picture/font_engine.h"

#include <memory>

namespace qn {

class Renderer;
class TypeRegistry;
struct RasterFont;

// The render system. Its caches and GPU objects arrive with the render system itself; for now
// it holds what the raster fonts draw with (the font engine, the renderer, the quad batcher and
// the default raster font) and the shut-down release.
class RenderSystem {
public:
	// Makes the font engine (with the default font selected) and the default raster font.
	RenderSystem();
	RenderSystem(const RenderSystem &) = delete;
	RenderSystem &operator=(const RenderSystem &) = delete;
	virtual ~RenderSystem();

	// Releases the caches and GPU objects (not the object). Runs on the render thread.
	virtual void Free() {}

	FontEngine font_engine;
	std::shared_ptr<Renderer> renderer; // set when the render system is initialised with a renderer
	TexturedQuadBatcher quad_batcher;
	std::shared_ptr<RasterFont> default_font; // the default font at size 12 on 512 pages, margin 2
};

// The single render system; null while none exists.
extern RenderSystem *g_render_system;

// Declares the render system's types (none yet).
void declare_render_system_types(TypeRegistry *registry);

// Attaches the serializers of shared render geometry and materials (none yet).
void declare_render_data_serializers(TypeRegistry *registry);

} // namespace qn
