#pragma once

#include "engine/renderer/gpu_resource.h"
#include "foundation/rect.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class Renderer;

// GPU storage format of a texture.
enum TextureFormat : int32_t {
	TextureRGBA8 = 0,   // 8-bit red, green, blue, alpha, normalised
	TextureBGRA8 = 1,   // the storage of TextureRGBA8; uploads are in blue, green, red, alpha order
	TextureRGBA16 = 2,  // 16-bit red, green, blue, alpha, normalised
	TextureRGBA32F = 3, // 32-bit float red, green, blue, alpha
	TextureDepth = 4,   // depth, uploaded as 32-bit unsigned integers
	TextureDepthF = 5,  // depth, uploaded as 32-bit floats
	TextureR8 = 6,
	TextureR16 = 7,
	TextureRG8 = 8,
};
constexpr int32_t TextureFormatCount = 9;

// Multisampling of a texture drawn into; the sample counts are 0, 2, 4, 8 and 16.
enum TextureAA : int32_t {
	TextureNoAA = 0,
	TextureMSAA2x = 1,
	TextureMSAA4x = 2,
	TextureMSAA8x = 3,
	TextureMSAA16x = 4,
};

// Usage bits of a texture.
enum TextureUsage : uint32_t {
	TextureIsRenderTarget = 1,   // drawn into; such textures get no mipmaps
	TextureIsShaderResource = 2, // sampled by shaders
};

constexpr TextureUsage operator|(TextureUsage a, TextureUsage b) { return TextureUsage(uint32_t(a) | uint32_t(b)); }

// A GPU texture. The core keeps only its name and state; a back-end derives its own record with
// the size, the storage format and its handle.
class Texture : public GpuResource {
public:
	explicit Texture(std::string name = {}) : GpuResource(std::move(name)) {}

	virtual uint16_t GetWidth() const = 0;
	virtual uint16_t GetHeight() const = 0;
	// Bits per pixel of the GPU storage format; 0 for a format without a known size.
	virtual uint8_t GetBitsPerPixel() const = 0;
	// (0, 0) to (width, height).
	virtual Rect GetRect() const;
	// The back-end's handle of the texture object (the GL texture name for GL).
	virtual uintptr_t GetNativeHandle() const = 0;
};

// The deletion function of textures: frees the GPU side through the renderer when it still
// exists and is open ("Renderer is gone!" otherwise), then deletes the texture.
void DeleteTextureOnRenderThread(Texture *texture, std::weak_ptr<Renderer> renderer);

} // namespace qn
