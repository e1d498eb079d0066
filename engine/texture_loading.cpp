/*
 * Creates textures and GPU buffers for the renderer, either directly from sizes and memory or
 * through queued jobs from a file. LoadTexture returns the texture object at once and queues
 * TextureLoadJob on the render thread, which tries the native format and otherwise hands over to
 * TexturePictureJob on the last worker. The jobs hold shared pointers to renderer and texture, so
 * both live until an outcome is set. A caller therefore gets a texture whose content may not be
 * there yet.
 */
#include "engine/renderer.h"

#include "foundation/format.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "files/file_system.h"

namespace qn {

namespace {

// Texture jobs wait behind the render thread's work of priority 0 and above.
constexpr int8_t TextureJobPriority = -1;
// Thread numbers for the second argument of run_detached; the priority is its third.
constexpr int8_t RenderThread = 0;
constexpr int8_t LastWorker = -2;

void TexturePictureJob(const std::string &path, const std::shared_ptr<Texture> &texture,
	const std::shared_ptr<Renderer> &renderer) {
	(void)renderer;
	// Pictures are decoded through the picture codec list once it can load files.
	error(format("Cannot load texture '%1'").arg(path).str());
	texture->SetFailed();
}

} // namespace

void TextureLoadJob(const std::shared_ptr<Renderer> &renderer, const std::shared_ptr<Texture> &texture,
	const std::string &path) {
	// False is no final outcome: this job then sets no state and leaves that to the picture job.
	if (renderer->LoadNativeTexture(*texture, path)) {
		texture->SetReady();
		return;
	}
	run_detached([path, texture, renderer] { TexturePictureJob(path, texture, renderer); }, LastWorker,
		TextureJobPriority);
}

std::shared_ptr<Texture> Renderer::LoadTexture(const std::string &path, bool cached) {
	FileSystem *files = g_file_system;
	// Checked before the cache, so a missing file creates no entry, and a path cached earlier also
	// gives null once its file is gone.
	if (!files || !files->Exists(path))
		return nullptr;

	std::shared_ptr<Texture> texture;
	if (cached) {
		bool found = false;
		texture = GetOrCreateCachedTexture(path, [this](const std::string &name) { return NewTexture(name); }, found);
		// A hit queues no second load; the texture may still be waiting for its first one.
		if (found)
			return texture;
	} else {
		texture = NewTexture(path);
	}

	// shared_from_this requires that a shared_ptr owns the renderer.
	run_detached([renderer = shared_from_this(), texture, path] { TextureLoadJob(renderer, texture, path); },
		RenderThread, TextureJobPriority);
	return texture;
}

std::shared_ptr<Texture> Renderer::NewTextureWithSize(const std::string &name, uint32_t width, uint32_t height,
	TextureFormat format, TextureAA aa, TextureUsage usage, bool mipmap) {
	std::shared_ptr<Texture> texture = NewTexture(name);
	// No job is queued here; CreateTexture is called before the return, with null data and a data
	// size of 0.
	CreateTexture(*texture, nullptr, 0, width, height, format, aa, usage, mipmap);
	return texture;
}

std::shared_ptr<Texture> Renderer::NewTextureWithData(const std::string &name, const void *data, uint32_t size,
	uint32_t width, uint32_t height, TextureFormat format, TextureAA aa, TextureUsage usage, bool mipmap) {
	std::shared_ptr<Texture> texture = NewTexture(name);
	CreateTexture(*texture, data, size, width, height, format, aa, usage, mipmap);
	return texture;
}

std::shared_ptr<GpuBuffer> Renderer::NewBufferWithSize(uint32_t size, BufferType type, BufferUsage usage) {
	std::shared_ptr<GpuBuffer> buffer = NewBuffer();
	// The size is passed even though data is null, since a buffer has no width, height or format
	// to derive it from.
	CreateBuffer(*buffer, nullptr, size, type, usage);
	return buffer;
}

std::shared_ptr<GpuBuffer> Renderer::NewBufferWithData(const void *data, uint32_t size, BufferType type,
	BufferUsage usage) {
	std::shared_ptr<GpuBuffer> buffer = NewBuffer();
	CreateBuffer(*buffer, data, size, type, usage);
	return buffer;
}

} // namespace qn
