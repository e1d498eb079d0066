/*
 * Creates textures and buffers for the renderer, from files, pictures or raw data. Loading by path
 * is asynchronous: LoadTexture returns a texture at once, and a render-thread job first tries a
 * native load. If that fails, a worker decodes the picture and queues a second render-thread job
 * to upload it. The jobs hold shared pointers to the renderer and texture, so both outlive the
 * queue. The New... helpers instead call the create function directly.
 */
#include "engine/renderer/renderer.h"

#include "foundation/format.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "files/file_system.h"
#include "picture/picture.h"
#include "picture/picture_codec.h"

namespace qn {

namespace {

// Texture jobs wait behind the render thread's work of priority 0 and above.
constexpr int8_t TextureJobPriority = -1;
constexpr int8_t RenderThread = 0;
constexpr int8_t LastWorker = -2;

// The texture format a picture of that format is uploaded as; false when there is none.
bool MapPictureFormat(PictureFormat picture, TextureFormat &texture) {
	// On a format without a match the output is left unset, so callers must test the result before
	// using it.
	switch (picture) {
	case PictureFormat::RGBA32: texture = TextureRGBA8; return true;
	case PictureFormat::BGRA32: texture = TextureBGRA8; return true;
	case PictureFormat::RGBA64: texture = TextureRGBA16; return true;
	case PictureFormat::RGBA128F: texture = TextureRGBA32F; return true;
	case PictureFormat::Gray32F: texture = TextureDepthF; return true;
	case PictureFormat::Gray8: texture = TextureR8; return true;
	case PictureFormat::Gray16: texture = TextureR16; return true;
	default: return false;
	}
}

// The result is not needed here: CreateTextureFromPicture itself marks the texture failed when the
// picture's format or size is unusable.
void TextureCreateJob(const std::shared_ptr<Renderer> &renderer, const std::shared_ptr<Picture> &picture,
	const std::shared_ptr<Texture> &texture) {
	renderer->CreateTextureFromPicture(*texture, *picture, TextureIsShaderResource, true);
}

// On the last worker, so that decoding a large picture does not stall the render thread.
void TexturePictureJob(const std::string &path, const std::shared_ptr<Texture> &texture,
	const std::shared_ptr<Renderer> &renderer) {
	// Shared because the upload job outlives this function and needs the decoded pixels.
	auto picture = std::make_shared<Picture>();
	if (!LoadPicture(*picture, path)) {
		error(format("Cannot load texture '%1'").arg(path).str());
		// The caller of LoadTexture already holds this texture, so a failed decode can only be
		// reported through its state.
		texture->SetFailed();
		return;
	}
	run_detached([renderer, picture, texture] { TextureCreateJob(renderer, picture, texture); }, RenderThread,
		TextureJobPriority);
}

} // namespace

void TextureLoadJob(const std::shared_ptr<Renderer> &renderer, const std::shared_ptr<Texture> &texture,
	const std::string &path) {
	// A native load needs no decoding, so the texture is ready at once and the worker is skipped.
	if (renderer->LoadNativeTexture(*texture, path)) {
		texture->SetReady();
		return;
	}
	run_detached([path, texture, renderer] { TexturePictureJob(path, texture, renderer); }, LastWorker,
		TextureJobPriority);
}

std::shared_ptr<Texture> Renderer::LoadTexture(const std::string &path, bool cached) {
	FileSystem *files = g_file_system;
	// Checked before the cache is touched, so a missing file never leaves an entry there. It also
	// means that a path already cached yields null once its file is gone.
	if (!files || !files->Exists(path))
		return nullptr;

	std::shared_ptr<Texture> texture;
	if (cached) {
		bool found = false;
		texture = GetOrCreateCachedTexture(path, [this](const std::string &name) { return NewTexture(name); }, found);
		// Returning here keeps a second request for the same path from queueing another load. The
		// texture handed back may still be loading or have failed.
		if (found)
			return texture;
	} else {
		texture = NewTexture(path);
	}

	// The lambda owns copies of all it uses, since path is only a reference to the caller's
	// string. shared_from_this requires the renderer to be owned by a shared_ptr already.
	run_detached([renderer = shared_from_this(), texture, path] { TextureLoadJob(renderer, texture, path); },
		RenderThread, TextureJobPriority);
	return texture;
}

bool Renderer::CreateTextureFromPicture(Texture &texture, const Picture &picture, TextureUsage usage, bool mipmap) {
	TextureFormat format;
	if (!MapPictureFormat(picture.GetFormat(), format)) {
		texture.SetFailed();
		return false;
	}
	// The picture's size is at most 65535 x 65535 pixels of at most 16 bytes: above 32 bits for
	// the largest formats, which no texture can hold anyway.
	const size_t size = picture.GetDataSize();
	// CreateTexture takes a 32-bit size. A 32768 x 32768 picture at 4 bytes a pixel has 4294967296
	// bytes, one more than UINT32_MAX, and the cast below would turn that into 0.
	if (size > UINT32_MAX) {
		texture.SetFailed();
		return false;
	}
	return CreateTexture(texture, picture.GetData(), uint32_t(size), picture.GetWidth(), picture.GetHeight(), format,
		TextureNoAA, usage, mipmap);
}

// The texture is returned even when its creation fails, so a non-null result does not prove
// success; the texture's state has to be checked.
std::shared_ptr<Texture> Renderer::NewTextureFromPicture(const std::string &name, const Picture &picture,
	TextureUsage usage, bool mipmap) {
	std::shared_ptr<Texture> texture = NewTexture(name);
	CreateTextureFromPicture(*texture, picture, usage, mipmap);
	return texture;
}

std::shared_ptr<Texture> Renderer::NewTextureWithSize(const std::string &name, uint32_t width, uint32_t height,
	TextureFormat format, TextureAA aa, TextureUsage usage, bool mipmap) {
	std::shared_ptr<Texture> texture = NewTexture(name);
	// Null data with size 0 means that there is no initial content to upload, as for a texture
	// that will be drawn into.
	CreateTexture(*texture, nullptr, 0, width, height, format, aa, usage, mipmap);
	return texture;
}

std::shared_ptr<Texture> Renderer::NewTextureWithData(const std::string &name, const void *data, uint32_t size,
	uint32_t width, uint32_t height, TextureFormat format, TextureAA aa, TextureUsage usage, bool mipmap) {
	std::shared_ptr<Texture> texture = NewTexture(name);
	// size is passed on as given, not derived from the width, height and format.
	CreateTexture(*texture, data, size, width, height, format, aa, usage, mipmap);
	return texture;
}

std::shared_ptr<GpuBuffer> Renderer::NewBufferWithSize(uint32_t size, BufferType type, BufferUsage usage) {
	std::shared_ptr<GpuBuffer> buffer = NewBuffer();
	// As with textures, the create result is dropped and the buffer is returned regardless; null
	// data requests size bytes without initial content.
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
