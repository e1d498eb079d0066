#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qn {

class Renderer;

// The CPU-side record of a GPU buffer. The renderer back-end hands it out as a shared pointer
// whose deleter is QueueBufferDeletion, so the GPU side is freed on the render thread.
struct GpuBuffer {
	uint32_t name = 0; // GPU name; 0 for none
	size_t size = 0;
};

// Deleter of back-end buffers: posts DeleteBufferOnRenderThread to the worker of `affinity`
// (0, the render thread) on the process-wide task system, priority 0.
void QueueBufferDeletion(GpuBuffer *buffer, std::weak_ptr<Renderer> renderer, int8_t affinity);

// Frees the buffer's GPU side through its renderer when that still exists and is open, and
// then the record.
void DeleteBufferOnRenderThread(GpuBuffer *buffer, std::weak_ptr<Renderer> renderer);

} // namespace qn
