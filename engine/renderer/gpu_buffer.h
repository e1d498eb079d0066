#pragma once

#include <cstdint>
#include <memory>

namespace qn {

class Renderer;

// Buffer types and usages of Renderer::CreateBuffer.
using BufferType = uint32_t;
constexpr BufferType IndexBuffer = 0;
constexpr BufferType VertexBuffer = 1;
using BufferUsage = uint32_t;
constexpr BufferUsage BufferStatic = 0;
constexpr BufferUsage BufferDynamic = 1; // rewritten often

// A process-wide 32-bit id, new at every call (1, 2, ...): names GPU objects where a record keeps
// 32 bits for them (the draw sort records). Unique while fewer than 2^32 were made.
uint32_t NewGpuObjectId();

// The CPU-side record of a GPU buffer. The core keeps nothing in it: a back-end derives its own
// record (GPU name, size, CPU copy) and hands it out as a shared pointer whose deleter frees
// the GPU side on the render thread. Its operations are renderer operations.
struct GpuBuffer {
	GpuBuffer() = default;
	// Virtual so that a back-end's record, deleted through this type, is freed whole.
	virtual ~GpuBuffer() = default;
	GpuBuffer(const GpuBuffer &) = delete;
	GpuBuffer &operator=(const GpuBuffer &) = delete;

	const uint32_t id = NewGpuObjectId();
};

// Posts DeleteBufferOnRenderThread to the worker of `affinity` (0, the render thread) on the
// process-wide task system, priority 0.
void QueueBufferDeletion(GpuBuffer *buffer, std::weak_ptr<Renderer> renderer, int8_t affinity);

// Frees the buffer's GPU side through its renderer when that still exists and is open ("Renderer
// is gone!" otherwise), and then the record.
void DeleteBufferOnRenderThread(GpuBuffer *buffer, std::weak_ptr<Renderer> renderer);

} // namespace qn
