#pragma once

namespace qn {

class TypeRegistry;

// The render system. Its caches and GPU objects arrive with the render system itself; for now
// it only has the shut-down release.
class RenderSystem {
public:
	RenderSystem() = default;
	RenderSystem(const RenderSystem &) = delete;
	RenderSystem &operator=(const RenderSystem &) = delete;
	virtual ~RenderSystem() = default;

	// Releases the caches and GPU objects (not the object). Runs on the render thread.
	virtual void Free() {}
};

// The single render system; null while none exists.
extern RenderSystem *g_render_system;

// Declares the render system's types (none yet).
void declare_render_system_types(TypeRegistry *registry);

// Attaches the serializers of shared render geometry and materials (none yet).
void declare_render_data_serializers(TypeRegistry *registry);

} // namespace qn
