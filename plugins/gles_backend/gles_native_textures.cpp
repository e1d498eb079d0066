// DDS and PVR files straight into GL textures. The file is read whole and described by the
// readers of native_texture.h, which check every size against the bytes present; only then is a
// GL object made and each image uploaded from its place in the file.

#include "plugins/gles_backend/gles_backend.h"
#include "plugins/gles_backend/native_texture.h"

#include "files/file_system.h"
#include "foundation/format.h"
#include "foundation/log.h"

#include <vector>

namespace qn {

namespace {

// The whole file, or false when it cannot be opened or read to its end.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes) {
	if (!g_file_system)
		return false;
	const std::shared_ptr<FileHandle> file = g_file_system->Open(path, FileMode::Read);
	if (!file)
		return false;
	const int32_t size = file->GetSize();
	if (size < 0)
		return false;
	bytes.resize(size_t(size));
	size_t done = 0;
	while (done < bytes.size()) {
		const int32_t got = file->Read(bytes.data() + done, int32_t(bytes.size() - done));
		if (got <= 0)
			return false; // a short read: the file ended early or failed
		done += size_t(got);
	}
	return true;
}

// Takes the errors left by earlier calls so that a native load sees only its own.
void DrainGLErrors(const GlFunctions &gl) {
	for (int i = 0; i < 16 && gl.GetError() != GL_NO_ERROR; ++i) {
	}
}

void Refuse(const char *kind, const std::string &path, const std::string &reason) {
	warn(format("%1 '%2' refused: %3").arg(kind).arg(path).arg(reason).str());
}

} // namespace

// Records the uploaded layout on the texture. A format or size that GL would not take leaves the
// object without contents: refuse it instead of handing out an empty texture as loaded.
bool GlesBackend::KeepUploadedImages(EglTexture &texture, const NativeTextureLayout &layout, const char *kind,
	const std::string &path) {
	texture.width = uint16_t(layout.width);
	texture.height = uint16_t(layout.height);
	texture.internal_format = layout.internal_format;
	texture.format = layout.format;
	texture.type = layout.type;
	if (gl.GetError() != GL_NO_ERROR) {
		Refuse(kind, path, "GL did not take its images");
		FreeTexture(texture);
		return false;
	}
	return true;
}

bool GlesBackend::LoadDDSTexture(EglTexture &texture, const std::string &path) {
	if (!gl.CompressedTexImage2D)
		return false;
	std::vector<uint8_t> file;
	if (!ReadWholeFile(path, file))
		return false;
	NativeTextureLayout layout;
	std::string reason;
	const NativeTextureParse parsed = ParseDdsTexture(file.data(), file.size(), layout, &reason);
	if (parsed == NativeTextureParse::NotThisFormat)
		return false;
	FreeTexture(texture);
	if (parsed == NativeTextureParse::Invalid)
		Refuse("DDS", path, reason);
	if (parsed != NativeTextureParse::Ok)
		return false;
	if (layout.kind == NativeTextureLayout::Volume && (!gl.TexImage3D || !gl.CompressedTexImage3D))
		return false;

	DrainGLErrors(gl);
	gl.GenTextures(1, &texture.gl_name);
	if (texture.gl_name == 0)
		return false;
	texture.is_texture = true;
	gl.ActiveTexture(GL_TEXTURE0);
	ResetTextureUnits(1);

	const auto upload2d = [&](GLenum target, const NativeTextureImage &image) {
		const uint8_t *pixels = file.data() + image.offset;
		if (layout.compressed)
			gl.CompressedTexImage2D(target, GLint(image.level), layout.internal_format, GLsizei(image.width),
				GLsizei(image.height), 0, GLsizei(image.size), pixels);
		else
			gl.TexImage2D(target, GLint(image.level), GLint(layout.internal_format), GLsizei(image.width),
				GLsizei(image.height), 0, layout.format, layout.type, pixels);
	};

	switch (layout.kind) {
	case NativeTextureLayout::CubeMap:
		debug(format("DDS '%1' is a cube map").arg(path).str());
		texture.target = GL_TEXTURE_CUBE_MAP;
		gl.BindTexture(GL_TEXTURE_CUBE_MAP, texture.gl_name);
		gl.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
		gl.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
		gl.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
		for (const NativeTextureImage &image : layout.images)
			upload2d(GL_TEXTURE_CUBE_MAP_POSITIVE_X + image.face, image);
		texture.has_mipmaps = true;
		// Levels that the file holds are kept; a single level gets a generated chain.
		if (layout.levels > 1) {
			gl.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, GLint(layout.levels - 1));
			break;
		}
		if (gl.GetError() != GL_NO_ERROR) {
			Refuse("DDS", path, "GL did not take its images");
			FreeTexture(texture);
			return false;
		}
		// GL makes no chain for a cube map without all six faces; the faces present stay loaded.
		gl.GenerateMipmap(GL_TEXTURE_CUBE_MAP);
		DrainGLErrors(gl);
		break;
	case NativeTextureLayout::Volume:
		debug(format("DDS '%1' is a volume texture 3D").arg(path).str());
		texture.target = GL_TEXTURE_3D;
		gl.BindTexture(GL_TEXTURE_3D, texture.gl_name);
		gl.TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, GLint(layout.levels - 1));
		for (const NativeTextureImage &image : layout.images) {
			const uint8_t *pixels = file.data() + image.offset;
			if (layout.compressed)
				gl.CompressedTexImage3D(GL_TEXTURE_3D, GLint(image.level), layout.internal_format, GLsizei(image.width),
					GLsizei(image.height), GLsizei(image.depth), 0, GLsizei(image.size), pixels);
			else
				gl.TexImage3D(GL_TEXTURE_3D, GLint(image.level), GLint(layout.internal_format), GLsizei(image.width),
					GLsizei(image.height), GLsizei(image.depth), 0, layout.format, layout.type, pixels);
		}
		texture.has_mipmaps = false;
		break;
	case NativeTextureLayout::Texture2D:
		debug(format("DDS '%1' has %2 mip-level(s)").arg(path).arg(std::to_string(layout.levels)).str());
		texture.target = GL_TEXTURE_2D;
		gl.BindTexture(GL_TEXTURE_2D, texture.gl_name);
		gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(layout.levels - 1));
		for (const NativeTextureImage &image : layout.images)
			upload2d(GL_TEXTURE_2D, image);
		texture.has_mipmaps = layout.levels > 1;
		break;
	}

	return KeepUploadedImages(texture, layout, "DDS", path);
}

bool GlesBackend::LoadPVRTexture(EglTexture &texture, const std::string &path) {
	std::vector<uint8_t> file;
	if (!ReadWholeFile(path, file))
		return false;
	NativeTextureLayout layout;
	std::string reason;
	uint32_t pixel_type = 0;
	const NativeTextureParse parsed = ParsePvrTexture(file.data(), file.size(), layout, &reason, &pixel_type);
	if (parsed == NativeTextureParse::NotThisFormat)
		return false;
	const auto word = [&](size_t offset) {
		return uint32_t(file[offset]) | uint32_t(file[offset + 1]) << 8 | uint32_t(file[offset + 2]) << 16 |
			uint32_t(file[offset + 3]) << 24;
	};
	debug(format("PVR header: length = %1, w = %2, h = %3, mip count = %4")
			  .arg(std::to_string(word(0)))
			  .arg(std::to_string(word(8)))
			  .arg(std::to_string(word(4)))
			  .arg(std::to_string(word(12)))
			  .str());
	FreeTexture(texture);
	if (parsed == NativeTextureParse::Unsupported) {
		error(format("Unsupported PVR format mask (%1) in '%2'").arg(std::to_string(pixel_type)).arg(path).str());
		return false;
	}
	if (parsed != NativeTextureParse::Ok) {
		Refuse("PVR", path, reason);
		return false;
	}

	DrainGLErrors(gl);
	gl.ActiveTexture(GL_TEXTURE0);
	ResetTextureUnits(1);
	gl.GenTextures(1, &texture.gl_name);
	if (texture.gl_name == 0)
		return false;
	texture.is_texture = true;
	texture.target = GL_TEXTURE_2D;
	gl.BindTexture(GL_TEXTURE_2D, texture.gl_name);
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(layout.levels - 1));
	for (const NativeTextureImage &image : layout.images) {
		debug(format("Mip %1 size: %2").arg(std::to_string(image.level)).arg(std::to_string(image.size)).str());
		gl.TexImage2D(GL_TEXTURE_2D, GLint(image.level), GLint(layout.internal_format), GLsizei(image.width),
			GLsizei(image.height), 0, layout.format, layout.type, file.data() + image.offset);
	}
	// The levels uploaded decide: a file that states mip levels but holds one has none.
	texture.has_mipmaps = layout.mip_count > 1 && layout.levels > 1;
	return KeepUploadedImages(texture, layout, "PVR", path);
}

} // namespace qn
