#pragma once

#include "foundation/signal.h"

namespace qn {

struct GpuBuffer;
struct Surface;

// Base of the renderer back-ends. Construction and destruction are announced through the
// renderer_created and renderer_destroyed signals of the process-wide CoreSignals.
class Renderer {
public:
	Renderer();
	virtual ~Renderer();
	Renderer(const Renderer &) = delete;
	Renderer &operator=(const Renderer &) = delete;

	// Frees the GPU side of the buffer (name and size become 0), not the record. Runs on the
	// render thread while the renderer is open.
	virtual void FreeBuffer(GpuBuffer &buffer) = 0;

	Signal<void(Renderer &)> opened;
	Signal<void(Renderer &)> closed;
	Signal<void(Renderer &)> present;
	Signal<void(Renderer &, const Surface &)> output_surface_destroyed;

	bool is_open = false; // set by the back-end's open, cleared by its close
};

} // namespace qn
