// Textures of the back-end and the cache of the 16 texture units.

#include "plugins/gles_backend/gles_backend.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "picture/picture.h"

#include <cstring>
#include <memory>
#include <vector>

namespace qn {

namespace {

// Creates, fills, resizes, reads back and deletes GL textures, and remembers in texture_units
// which texture name and sampling settings each unit holds, so that BindTextureUnit can skip GL
// calls that would change nothing. CreateTexture fills in the format fields of EglTexture; the
// upload, resize and capture functions later pass those same fields back to GL, so they need a
// texture that was created successfully. Direct binds outside the worker job go to unit 0 and
// clear its cache entry, since the cache would otherwise name a texture no longer bound there.
// FreeTexture clears the entries of the name it deletes and resets the object for another
// CreateTexture.
struct TextureFormatRow {
	GLenum internal_format;
	GLenum format;
	GLenum type;
};

// By TextureFormat value. Depth formats are sized: with the unsized one a driver picks the
// storage itself, and may pick differently for a multisample render buffer than for a texture;
// a blit of depth between the two (the multisample resolve) needs the very same format.
const TextureFormatRow texture_formats[TextureFormatCount] = {
	{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
	{GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
	{GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT},
	{GL_RGBA32F, GL_RGBA, GL_FLOAT},
	{GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT},
	{GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT},
	{GL_R8, GL_RED, GL_UNSIGNED_BYTE},
	{GL_R16, GL_RED, GL_UNSIGNED_SHORT},
	{GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
};

// By TextureAA value.
const GLsizei sample_counts[] = {0, 2, 4, 8, 16};

const GLint wrap_modes[] = {GL_CLAMP_TO_EDGE, GL_REPEAT, GL_MIRRORED_REPEAT};

// Indexed by TextureUV value; a value of 3 or more falls back to clamping instead of reading past
// the table.
GLint WrapMode(TextureUV wrap) { return uint8_t(wrap) < 3 ? wrap_modes[uint8_t(wrap)] : GL_CLAMP_TO_EDGE; }

// Clearing the lowest set bit leaves zero only for a single-bit value: 64 & 63 is 0, while 96 & 95
// is 64. Zero itself needs the separate test.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The cast is unchecked, so it holds only for textures that really are EglTexture objects, as
// those from NewTexture are.
EglTexture &Egl(Texture &texture) { return static_cast<EglTexture &>(texture); }

} // namespace

TextureUnitConfig ClampedTextureConfig(TextureFilter filter) {
	TextureUnitConfig config;
	config.SetWrapU(TextureUV::Clamp);
	config.SetWrapV(TextureUV::Clamp);
	config.SetWrapW(TextureUV::Clamp);
	config.SetMinFilter(filter);
	config.SetMagFilter(filter);
	return config;
}

// Derived from the GL storage format, so the result is 0 after FreeTexture has cleared that field.
// ValidateTextureRegion and UpdateTexture compute byte counts from it.
uint8_t EglTexture::GetBitsPerPixel() const {
	switch (internal_format) {
	case GL_DEPTH_COMPONENT24: return 32; // stored beside 8 unused bits
	case GL_DEPTH_COMPONENT32F: return 32;
	case GL_RGBA8: return 32;
	case GL_RGBA16: return 64;
	case GL_R8: return 8;
	case GL_R16: return 16;
	case GL_RG8: return 16;
	case GL_RGBA32F: return 128;
	default: return 0;
	}
}

// --- the texture-unit cache ---

uint32_t GlesBackend::BindTextureUnit(GLenum target, GLuint texture, bool mipmapped, const TextureUnitConfig *config) {
	// Name 0 marks a free unit in the cache, so it must not be looked up or stored as a texture.
	if (texture == 0)
		return 0;
	// A stamp on the unit used rather than every unit aged: the least recently used unit is the
	// one with the smallest stamp.
	const uint64_t now = ++texture_bind_count;
	// A null config stands for the default settings, not for "leave as is": a hit whose last user
	// asked for something else gets the defaults set again.
	const TextureUnitConfig wanted = config ? *config : TextureUnitConfig();

	// One look along the units finds the texture, or else the first free unit and the least
	// recently used one.
	uint32_t chosen = kTextureUnitCount, first_free = kTextureUnitCount, oldest = 0;
	// Leaving the loop early is fine although first_free and oldest are then incomplete, because
	// they are read only on a miss, after all units were seen.
	for (uint32_t i = 0; i < kTextureUnitCount; ++i) {
		const TextureUnitEntry &unit = texture_units[i];
		if (unit.name == texture) {
			chosen = i;
			break;
		}
		if (unit.name == 0 && first_free == kTextureUnitCount)
			first_free = i;
		if (unit.last_use < texture_units[oldest].last_use)
			oldest = i;
	}
	if (chosen < kTextureUnitCount) {
		TextureUnitEntry &hit = texture_units[chosen];
		hit.last_use = now;
		// Sampling parameters are texture state: a hit with other settings sets them again, or the
		// texture would be sampled as its previous user asked.
		if (hit.config == wanted)
			return chosen;
		hit.config = wanted;
		// The texture is still bound to this unit; making the unit active is enough for the
		// parameter calls below to reach it.
		gl.ActiveTexture(GL_TEXTURE0 + chosen);
	} else {
		// Free units go first. With none left, stamps of 7, 3 and 9 give up the unit stamped 3;
		// among equal stamps the lowest unit is taken.
		chosen = first_free < kTextureUnitCount ? first_free : oldest;
		texture_units[chosen] = TextureUnitEntry{texture, wanted, now};
		gl.ActiveTexture(GL_TEXTURE0 + chosen);
		gl.BindTexture(target, texture);
	}

	const TextureFilter min_filter = wanted.GetMinFilter();
	const TextureFilter mag_filter = wanted.GetMagFilter();
	// External images have no mipmaps and accept only clamped wrapping, so every filter other than
	// Nearest becomes GL_LINEAR and the requested wrap modes are not used.
	if (target == GL_TEXTURE_EXTERNAL_OES) {
		gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, min_filter != TextureFilter::Nearest ? GL_LINEAR : GL_NEAREST);
		gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, mag_filter != TextureFilter::Nearest ? GL_LINEAR : GL_NEAREST);
		gl.TexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
		gl.TexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
		return chosen;
	}
	GLint min = GL_LINEAR;
	// Filters that read between mip levels are chosen only when the caller says the levels exist;
	// without them GL could treat the texture as incomplete. Without mipmaps, Linear, Trilinear
	// and Anisotropic all end as GL_LINEAR.
	switch (min_filter) {
	case TextureFilter::Nearest: min = GL_NEAREST; break;
	case TextureFilter::Linear: min = mipmapped ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR; break;
	case TextureFilter::Trilinear:
	case TextureFilter::Anisotropic: min = mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR; break;
	default: break;
	}
	gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, min);
	// Magnification never reads lower mip levels, so GL knows just these two filters for it.
	gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, mag_filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR);
	const bool anisotropic = min_filter == TextureFilter::Anisotropic || mag_filter == TextureFilter::Anisotropic;
	// Set even when not wanted: the value stays with the texture, and 1 switches off what an
	// earlier config turned on.
	gl.TexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropic ? 8.f : 1.f);
	gl.TexParameteri(target, GL_TEXTURE_WRAP_S, WrapMode(wanted.GetWrapU()));
	gl.TexParameteri(target, GL_TEXTURE_WRAP_T, WrapMode(wanted.GetWrapV()));
	if (target == GL_TEXTURE_3D)
		gl.TexParameteri(target, GL_TEXTURE_WRAP_R, WrapMode(wanted.GetWrapW()));
	return chosen;
}

void GlesBackend::ResetTextureUnits(uint32_t count) {
	// Zero, or a count above the number of units, means all of them. Only the cache forgets; the
	// GL bindings stay as they are, and the next BindTextureUnit binds again. A count of 1 drops
	// unit 0 alone.
	if (count == 0 || count > kTextureUnitCount)
		count = kTextureUnitCount;
	for (uint32_t i = 0; i < count; ++i)
		texture_units[i] = TextureUnitEntry{0, TextureUnitConfig(), 0};
}

void GlesBackend::UnbindTexture(Texture &texture) {
	// The unit becomes free: the next bind of any texture may take it.
	const uint32_t name = Egl(texture).gl_name;
	if (name == 0)
		return;
	for (TextureUnitEntry &unit : texture_units)
		if (unit.name == name) {
			unit.name = 0;
			unit.last_use = 0;
		}
}

// --- textures ---

std::shared_ptr<Texture> GlesBackend::NewTexture(const std::string &name) {
	// The object has no GL name yet; CreateTexture or a loader supplies the contents. The deleter
	// gets a weak pointer to the back-end, so a texture that is still held does not keep the
	// back-end alive.
	return std::shared_ptr<Texture>(new EglTexture(name),
		RenderThreadDeleter<Texture>(&DeleteTextureOnRenderThread, weak_from_this(), 0));
}

std::shared_ptr<Texture> GlesBackend::NewShadowMap(uint32_t width, uint32_t height, const std::string &name) {
	std::shared_ptr<Texture> texture = NewTexture(name);
	// The mipmap argument has no effect here, because CreateTexture drops mipmaps for render
	// targets.
	if (!CreateTexture(*texture, nullptr, 0, width, height, TextureDepth, TextureNoAA,
			TextureIsRenderTarget | TextureIsShaderResource, true))
		return nullptr;
	// These calls rely on CreateTexture leaving the new texture bound on the active unit 0. With
	// the compare mode set, sampling yields the result of reference <= stored depth instead of the
	// depth. BindTextureUnit may change the filters later but does not touch the compare mode.
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	return texture;
}

std::shared_ptr<Texture> GlesBackend::NewReservedTexture(uint32_t) { return nullptr; }

bool GlesBackend::CreateTexture(Texture &texture, const void *data, uint32_t, uint32_t width, uint32_t height,
	TextureFormat format, TextureAA aa, TextureUsage usage, bool mipmap) {
	EglTexture &t = Egl(texture);
	// Releases any earlier storage, so creating twice on one object replaces the texture and does
	// not leak its GL name.
	FreeTexture(texture);
	// Reads away an error left by earlier calls, which the check after the allocation would
	// otherwise blame on this texture.
	gl.GetError();
	t.width = uint16_t(width);
	t.height = uint16_t(height);

	// Without the multisample entry point the request falls back to an ordinary texture with one
	// sample.
	const TextureAA effective_aa = gl.RenderbufferStorageMultisample ? aa : TextureNoAA;
	bool mipmaps = mipmap && effective_aa == TextureNoAA && (uint32_t(usage) & TextureIsRenderTarget) == 0;
	// Sizes such as 640x480 get mipmaps only when power_of_two_mode is 2; 512x256 does not depend
	// on it.
	if ((!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) && power_of_two_mode != 2)
		mipmaps = false;
	if (uint32_t(format) >= uint32_t(TextureFormatCount)) {
		error(qn::format("Cannot create texture '%1', invalid format").arg(texture.GetName()).str());
		return false;
	}
	const TextureFormatRow &row = texture_formats[format];

	// Multisample storage is a render buffer, which shaders cannot sample. The is_texture flag
	// records which kind the name belongs to, and FreeTexture picks the delete call by it.
	if (effective_aa != TextureNoAA) {
		// Values 0 to 4 index the table, so 3 gives 8 samples; a larger value gets 4 samples.
		const GLsizei samples = uint32_t(effective_aa) < 5 ? sample_counts[effective_aa] : 4;
		gl.GenRenderbuffers(1, &t.gl_name);
		gl.BindRenderbuffer(GL_RENDERBUFFER, t.gl_name);
		gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, row.internal_format, GLsizei(width),
			GLsizei(height));
		t.is_texture = false;
	} else {
		gl.GenTextures(1, &t.gl_name);
		if (t.gl_name == 0)
			return false;
		gl.ActiveTexture(GL_TEXTURE0);
		ResetTextureUnits(1);
		t.target = GL_TEXTURE_2D;
		gl.BindTexture(GL_TEXTURE_2D, t.gl_name);
		// With null data GL still allocates the storage, but its contents are undefined until
		// something is uploaded or rendered.
		gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(row.internal_format), GLsizei(width), GLsizei(height), 0, row.format,
			row.type, data);
		t.is_texture = true;
	}

	// A storage that GL could not allocate leaves an object without contents: the texture fails
	// instead of being sampled as garbage.
	if (gl.GetError() != GL_NO_ERROR) {
		error(qn::format("Cannot create texture '%1', the storage could not be allocated").arg(texture.GetName()).str());
		t.internal_format = row.internal_format; // lets FreeTexture see what it deletes
		FreeTexture(texture);
		texture.SetFailed();
		return false;
	}
	if (t.is_texture) {
		// GL's default settings expect a full mip chain. Setting the maximum level to 0 declares
		// the base level to be the whole chain, so the texture counts as complete without the
		// others.
		if (mipmaps)
			gl.GenerateMipmap(GL_TEXTURE_2D);
		else
			gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
	}
	t.has_mipmaps = mipmaps;
	t.internal_format = row.internal_format;
	t.format = row.format;
	t.type = row.type;
	texture.SetReady();
	return true;
}

void GlesBackend::FreeTexture(Texture &texture) {
	EglTexture &t = Egl(texture);
	texture.SetNotReady();
	if (t.gl_name != 0) {
		// GL may hand a deleted name out again. An entry left behind would then look like a hit
		// for the new texture, and its bind would be skipped.
		for (TextureUnitEntry &unit : texture_units)
			if (unit.name == t.gl_name) {
				unit.name = 0;
				unit.last_use = 0;
			}
		// Textures and render buffers are numbered separately in GL, so the wrong call could
		// delete an unrelated object with the same number.
		if (t.is_texture)
			gl.DeleteTextures(1, &t.gl_name);
		else
			gl.DeleteRenderbuffers(1, &t.gl_name);
	}
	// With the name at 0 a second call deletes nothing, which lets CreateTexture call this
	// unconditionally.
	t.gl_name = 0;
	t.target = 0;
	t.width = 0;
	t.height = 0;
	t.internal_format = 0;
	t.format = 0;
	t.type = 0;
	t.is_texture = false;
	t.has_mipmaps = false;
}

bool GlesBackend::LoadNativeTexture(Texture &texture, const std::string &path) {
	texture.SetNotReady();
	// The PVR loader runs only if the DDS loader reports failure.
	return LoadDDSTexture(Egl(texture), path) || LoadPVRTexture(Egl(texture), path);
}

bool GlesBackend::ValidateTextureRegion(const Texture &texture, uint32_t width, uint32_t height, uint32_t x,
	uint32_t y, uint32_t size) {
	const uint32_t texture_width = texture.GetWidth();
	const uint32_t texture_height = texture.GetHeight();
	if (width == 0 || height == 0 || x >= texture_width || y >= texture_height)
		return false;
	// In 64 bits: a region near 4 GiB must not wrap around and pass.
	if (uint64_t(x) + width > texture_width || uint64_t(y) + height > texture_height) {
		debug("BlitTexture error: region outside of the texture bound");
		return false;
	}
	// A 64x64 region at 32 bits per pixel needs 64 * 32 * 64 / 8 = 16384 bytes. More data than
	// needed is accepted.
	if (uint64_t(size) < uint64_t(width) * texture.GetBitsPerPixel() * height / 8) {
		debug("BlitTexture error: not enough data provided");
		return false;
	}
	return true;
}

bool GlesBackend::BlitTexture(Texture &texture, const void *data, uint32_t size, uint32_t width, uint32_t height,
	uint32_t x, uint32_t y) {
	if (!ValidateTextureRegion(texture, width, height, x, y, size))
		return false;
	const EglTexture &t = Egl(texture);
	gl.ActiveTexture(GL_TEXTURE0);
	gl.BindTexture(GL_TEXTURE_2D, t.gl_name);
	gl.TexSubImage2D(GL_TEXTURE_2D, 0, GLint(x), GLint(y), GLsizei(width), GLsizei(height), t.format, t.type, data);
	// The lower levels are computed from level 0 and would go on showing the old picture.
	if (t.has_mipmaps)
		gl.GenerateMipmap(GL_TEXTURE_2D);
	ResetTextureUnits(1);
	return true;
}

void GlesBackend::UpdateTexture(const std::shared_ptr<Texture> &texture, const void *data, uint32_t size,
	uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint32_t flags) {
	if (!texture || !ValidateTextureRegion(*texture, width, height, x, y, size))
		return;
	// The texture stays not ready until the posted job has finished its upload.
	texture->SetNotReady();
	std::shared_ptr<std::vector<uint8_t>> copy;
	const void *bytes = data;
	// Without UpdateTextureKeepData the bytes are copied, so the caller may release them on
	// return. With the flag the job reads the caller's memory, which must stay valid and unchanged
	// until the job is done.
	if ((flags & UpdateTextureKeepData) == 0) {
		// Copies what the region needs, not all of size; the validation above made sure that many
		// bytes are there.
		const size_t length = size_t(uint64_t(width) * texture->GetBitsPerPixel() * height / 8);
		copy = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t *>(data),
			static_cast<const uint8_t *>(data) + length);
		bytes = copy->data();
	}
	const GlFunctions *functions = &gl;
	// The job shares ownership of the texture and the copied bytes, so both outlive the caller's
	// references. The function table is held by plain pointer and has to exist until the job has
	// run.
	worker.post([functions, texture, copy, bytes, width, height, x, y] {
		const GlFunctions &f = *functions;
		const EglTexture &t = Egl(*texture);
		f.ActiveTexture(GL_TEXTURE0);
		f.BindTexture(GL_TEXTURE_2D, t.gl_name);
		f.TexSubImage2D(GL_TEXTURE_2D, 0, GLint(x), GLint(y), GLsizei(width), GLsizei(height), t.format, t.type, bytes);
		if (t.has_mipmaps)
			f.GenerateMipmap(GL_TEXTURE_2D);
		// Waits until GL has carried out the upload, so that a texture seen as ready really has
		// its new contents.
		f.Finish();
		texture->SetReady();
	});
}

void GlesBackend::ResizeTexture(Texture &texture, uint32_t width, uint32_t height) {
	EglTexture &t = Egl(texture);
	gl.ActiveTexture(GL_TEXTURE0);
	ResetTextureUnits(1);
	gl.BindTexture(GL_TEXTURE_2D, t.gl_name);
	// The GL name stays the same, but level 0 gets new storage and the old picture is lost.
	gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(t.internal_format), GLsizei(width), GLsizei(height), 0, t.format, t.type,
		nullptr);
	t.width = uint16_t(width);
	t.height = uint16_t(height);
}

bool GlesBackend::CaptureTexture(Texture &texture, Picture &picture) {
	const EglTexture &t = Egl(texture);
	PictureFormat format = PictureFormat::None;
	switch (t.internal_format) {
	case GL_R8: format = PictureFormat::Gray8; break;
	case GL_R16: format = PictureFormat::Gray16; break;
	case GL_DEPTH_COMPONENT32F: format = PictureFormat::Gray32F; break;
	// Both channel orders are stored as GL_RGBA8; only the transfer format tells them apart.
	case GL_RGBA8:
		if (t.format == GL_RGBA)
			format = PictureFormat::RGBA32;
		else if (t.format == GL_BGRA)
			format = PictureFormat::BGRA32;
		break;
	case GL_RGBA16:
		if (t.format == GL_RGBA)
			format = PictureFormat::RGBA64;
		break;
	case GL_RGBA32F:
		if (t.format == GL_RGBA)
			format = PictureFormat::RGBA128F;
		break;
	default: break;
	}
	// Formats without a picture counterpart, such as GL_RG8 and GL_DEPTH_COMPONENT24, end here, as
	// do render buffers, which GetTexImage cannot read.
	if (format == PictureFormat::None || !t.is_texture || t.gl_name == 0)
		return false;
	if (!picture.AllocAs(t.width, t.height, format))
		return false;
	gl.ActiveTexture(GL_TEXTURE0);
	ResetTextureUnits(1);
	gl.BindTexture(t.target, t.gl_name);
	// Rows are written without padding. At GL's default alignment of 4, a row of five GL_R8 pixels
	// would take 8 bytes instead of 5.
	gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
	gl.GetTexImage(t.target, 0, t.format, t.type, picture.GetData());
	return true;
}

// Level 0 must hold its final contents before the call, since the lower levels are computed from
// it.
void GlesBackend::GenerateTextureMipmap(Texture &texture) {
	gl.ActiveTexture(GL_TEXTURE0);
	ResetTextureUnits(1);
	gl.BindTexture(GL_TEXTURE_2D, Egl(texture).gl_name);
	gl.GenerateMipmap(GL_TEXTURE_2D);
}

} // namespace qn
