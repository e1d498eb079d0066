#include "codecs/stb_picture_codec.h"

#include "files/file_driver.h"
#include "files/memory_file_driver.h"
#include "files/path.h"
#include "files/std_file_driver.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/string_utils.h"
#include "picture/picture.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace qn {

namespace {

// Pictures are at most 65535 pixels a side; beyond that (and beyond 1 GiB of decoded
// pixels) a header is not believed, before anything is allocated for it.
constexpr int kMaxSide = 65535;
constexpr uint64_t kMaxDecodedBytes = uint64_t(1) << 30;
// Nor is a header believed that promises far more pixels than its file could hold: no format
// read here expands one byte of file into more than 65536 bytes of decoded pixels (deflate's
// limit is about 1032, times 32 for 1-bit gray into bytes), so a few hundred bytes cannot make a
// gigabyte. Small pictures always pass.
constexpr uint64_t kMaxBytesPerFileByte = 65536;
constexpr uint64_t kAlwaysBelievedBytes = uint64_t(64) << 20;

int read_file(void *user, char *data, int size) {
	const int32_t got = static_cast<FileHandle *>(user)->Read(data, size);
	return got > 0 ? got : 0;
}

void skip_file(void *user, int n) { static_cast<FileHandle *>(user)->Seek(n, SeekCurrent); }

int file_at_end(void *user) { return static_cast<FileHandle *>(user)->IsEOF() ? 1 : 0; }

constexpr stbi_io_callbacks kCallbacks = {read_file, skip_file, file_at_end};

struct StbFree {
	void operator()(void *pixels) const { stbi_image_free(pixels); }
};

bool refuse(const std::string &reason) {
	ReportPictureLoadFailure(reason);
	return false;
}

// stb_image's own word on why it stopped; `otherwise` when it has none (it names the type of a
// chunk read past the end of a PNG, which is empty).
std::string decoder_reason(const char *otherwise) {
	const char *reason = stbi_failure_reason();
	return reason && *reason ? reason : otherwise;
}

// What a file decodes into. Components 0 leaves the count to the decode.
struct Decoding {
	PictureFormat format;
	int components;
	enum { Bytes, Words, Floats } depth;
};

Decoding choose_decoding(FileHandle &file, int32_t start, int components) {
	file.Seek(start, SeekSet);
	if (stbi_is_hdr_from_callbacks(&kCallbacks, &file))
		return {PictureFormat::RGBA128F, 4, Decoding::Floats};
	file.Seek(start, SeekSet);
	if (stbi_is_16_bit_from_callbacks(&kCallbacks, &file))
		return {PictureFormat::RGBA64, 4, Decoding::Words};
	// A header's one channel may still decode into two: a gray PNG with a transparent value
	// (tRNS) gains alpha only when its pixels are read.
	if (components == 1)
		return {PictureFormat::Gray8, 0, Decoding::Bytes};
	return {PictureFormat::RGBA32, 4, Decoding::Bytes};
}

// 8-bit pixels of 2 (gray, alpha) or 3 (r, g, b) channels widened to RGBA32.
void widen_to_rgba(const uint8_t *from, int components, size_t count, uint8_t *to) {
	for (size_t i = 0; i < count; ++i, from += components, to += 4) {
		const bool gray = components < 3;
		to[0] = from[0];
		to[1] = gray ? from[0] : from[1];
		to[2] = gray ? from[0] : from[2];
		to[3] = components == 2 ? from[1] : 255;
	}
}

enum class SaveFormat { Png, Tga, Bmp, Jpg, Unnamed, Invalid };

// A format by its usual name or file extension, any letter case; Invalid for others.
SaveFormat save_format_named(const std::string &name) {
	const std::string lower = tolower(name);
	if (lower == "png")
		return SaveFormat::Png;
	if (lower == "tga")
		return SaveFormat::Tga;
	if (lower == "bmp")
		return SaveFormat::Bmp;
	if (lower == "jpg" || lower == "jpeg")
		return SaveFormat::Jpg;
	return SaveFormat::Invalid;
}

// The name of the file a handle writes into, where the handle knows it: SavePicture's memory
// file carries its target's name, a native file its path.
std::string written_name(FileHandle &file) {
	if (auto *memory = dynamic_cast<IOMemoryHandle *>(&file))
		return memory->file ? memory->file->name : std::string();
	if (auto *native = dynamic_cast<CFileHandle *>(&file))
		return native->path;
	return {};
}

// The format the file's extension names; PNG for any other name.
SaveFormat save_format_of_name(const std::string &name) {
	const SaveFormat named = save_format_named(GetFileExtension(GetFileName(name)));
	return named == SaveFormat::Invalid ? SaveFormat::Png : named;
}

SaveFormat parse_save_format(const std::string &parameters) {
	SaveFormat chosen = SaveFormat::Unnamed;
	std::string text = parameters;
	for (char &c : text)
		if (c == ';' || c == ',' || c == '\r')
			c = '\n';
	for (const std::string &piece : split(text, "\n", "")) {
		const std::string setting = trim(piece, " \t");
		if (setting.empty())
			continue;
		const size_t colon = setting.find(':');
		if (colon == std::string::npos)
			return SaveFormat::Invalid;
		if (trim(setting.substr(0, colon), " \t") != "format")
			continue;
		chosen = save_format_named(trim(setting.substr(colon + 1), " \t"));
		if (chosen == SaveFormat::Invalid)
			return chosen;
	}
	return chosen;
}

// The 8-bit layout stb_image_write takes for a picture format; None when there is none.
PictureFormat writable_format(PictureFormat format) {
	switch (format) {
	case PictureFormat::Gray8:
	case PictureFormat::RGB24:
	case PictureFormat::RGBA32: return format;
	case PictureFormat::BGR24:
	case PictureFormat::RGB555:
	case PictureFormat::RGB565:
	case PictureFormat::RGB48:
	case PictureFormat::BGR48: return PictureFormat::RGB24;
	case PictureFormat::BGRA32:
	case PictureFormat::ARGB32:
	case PictureFormat::ABGR32:
	case PictureFormat::RGBA64:
	case PictureFormat::BGRA64:
	case PictureFormat::ARGB64:
	case PictureFormat::ABGR64:
	case PictureFormat::RGBA128F: return PictureFormat::RGBA32;
	default: return PictureFormat::None;
	}
}

struct Writer {
	FileHandle *file;
	bool ok = true;
};

void write_file(void *context, void *data, int size) {
	auto *writer = static_cast<Writer *>(context);
	if (writer->ok && size > 0 && writer->file->Write(data, size) != size)
		writer->ok = false;
}

} // namespace

bool StbPictureCodec::Load(FileHandle &file, Picture &picture) {
	const int32_t start = file.Tell() > 0 ? file.Tell() : 0;
	int width = 0, height = 0, components = 0;
	if (!stbi_info_from_callbacks(&kCallbacks, &file, &width, &height, &components))
		return refuse(decoder_reason("not a picture file it reads"));
	auto beyond_limits = [&]() -> std::string {
		return format("a picture of %1x%2 pixels is beyond the limits").arg(int32_t(width)).arg(int32_t(height));
	};
	if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
		debug(format("STB: refused a picture of %1x%2 pixels").arg(int32_t(width)).arg(int32_t(height)));
		return refuse(beyond_limits());
	}
	const Decoding decoding = choose_decoding(file, start, components);
	const uint64_t bytes = uint64_t(width) * uint64_t(height) * uint64_t(GetBytesPerPixel(decoding.format));
	const int32_t size = file.GetSize();
	const uint64_t file_bytes = uint64_t(size > start ? size - start : 0);
	if (bytes > kMaxDecodedBytes || (bytes > kAlwaysBelievedBytes && bytes / kMaxBytesPerFileByte > file_bytes)) {
		debug(format("STB: refused a picture of %1x%2 pixels").arg(int32_t(width)).arg(int32_t(height)));
		return refuse(beyond_limits());
	}

	file.Seek(start, SeekSet);
	int got_width = 0, got_height = 0, got_components = 0;
	std::unique_ptr<void, StbFree> pixels;
	switch (decoding.depth) {
	case Decoding::Floats:
		pixels.reset(stbi_loadf_from_callbacks(&kCallbacks, &file, &got_width, &got_height, &got_components, 4));
		break;
	case Decoding::Words:
		pixels.reset(stbi_load_16_from_callbacks(&kCallbacks, &file, &got_width, &got_height, &got_components, 4));
		break;
	case Decoding::Bytes:
		pixels.reset(stbi_load_from_callbacks(&kCallbacks, &file, &got_width, &got_height, &got_components,
			decoding.components));
		break;
	}
	if (!pixels)
		return refuse(decoder_reason("the pixel data is damaged or cut short"));
	// The decoder must agree with the header it was judged by.
	if (got_width != width || got_height != height)
		return refuse("the pixels disagree with the header");
	// Where the decode chose the count, one channel stays gray and any other becomes RGBA32: gray
	// with alpha has no picture format of its own.
	const int channels = decoding.components != 0 ? decoding.components : got_components;
	if (channels < 1 || channels > 4)
		return refuse("the pixels disagree with the header");
	const PictureFormat decoded = decoding.components == 0 && channels != 1 ? PictureFormat::RGBA32 : decoding.format;
	if (uint64_t(width) * uint64_t(height) * uint64_t(GetBytesPerPixel(decoded)) > kMaxDecodedBytes)
		return refuse(beyond_limits());
	picture.AllocAs(uint16_t(width), uint16_t(height), decoded);
	if (decoded == PictureFormat::RGBA32 && channels < 4)
		widen_to_rgba(static_cast<const uint8_t *>(pixels.get()), channels, size_t(width) * size_t(height),
			picture.data.data());
	else
		std::memcpy(picture.data.data(), pixels.get(), picture.data.size());
	return true;
}

bool StbPictureCodec::Save(FileHandle &file, const Picture &picture, const std::string &parameters) {
	SaveFormat save_format = parse_save_format(parameters);
	if (save_format == SaveFormat::Unnamed)
		save_format = save_format_of_name(written_name(file));
	if (save_format == SaveFormat::Invalid) {
		error(format("STB: cannot save with the parameters '%1'").arg(parameters));
		return false;
	}
	const PictureFormat target = writable_format(picture.format);
	if (target == PictureFormat::None || picture.width == 0 || picture.height == 0) {
		error(format("STB: cannot save a %1x%2 picture of format %3")
				.arg(picture.width)
				.arg(picture.height)
				.arg(GetPictureFormatName(picture.format)));
		return false;
	}
	const Picture *source = &picture;
	Picture converted;
	if (target != picture.format) {
		converted = picture;
		if (!converted.Convert(target))
			return false;
		source = &converted;
	}
	if (source->data.size() != size_t(source->width) * source->height * size_t(GetBytesPerPixel(target)))
		return false;

	Writer writer{&file};
	const int components = GetChannelCount(target);
	const int w = source->width, h = source->height;
	const void *bytes = source->data.data();
	int written = 0;
	switch (save_format) {
	case SaveFormat::Png: written = stbi_write_png_to_func(write_file, &writer, w, h, components, bytes, source->GetStride()); break;
	case SaveFormat::Tga: written = stbi_write_tga_to_func(write_file, &writer, w, h, components, bytes); break;
	case SaveFormat::Bmp: written = stbi_write_bmp_to_func(write_file, &writer, w, h, components, bytes); break;
	case SaveFormat::Jpg: written = stbi_write_jpg_to_func(write_file, &writer, w, h, components, bytes, 90); break;
	case SaveFormat::Unnamed:
	case SaveFormat::Invalid: break;
	}
	return written != 0 && writer.ok;
}

std::vector<std::string> StbPictureCodec::GetExtensions() {
	return {"bmp", "gif", "hdr", "jpeg", "jpg", "png", "psd", "tga"};
}

bool RegisterStbPictureCodec() {
	auto codec = std::make_unique<StbPictureCodec>();
	if (!RegisterPictureCodec(codec.get()))
		return false;
	codec.release();
	return true;
}

} // namespace qn
