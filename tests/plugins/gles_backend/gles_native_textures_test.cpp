// Native texture files written byte by byte, loaded into GL textures and read back from GL.

#include "tests/plugins/gles_backend/gl_test_support.h"
#include "tests/plugins/gles_backend/native_texture_files.h"

#include <cstring>

namespace {

using qn::test::DdsHeader;
using qn::test::MakeDds;
using qn::test::MakePvr;
using qn::test::PvrHeader;
using qn_test::CallsStartingWith;
using qn_test::TakeGlCalls;

using Bytes = std::vector<uint8_t>;

// Splits each word with shifts, low byte first, so the bytes are little-endian on every host:
// 0xF800 becomes 0x00, 0xF8.
Bytes Words16(std::initializer_list<uint16_t> words) {
	Bytes bytes;
	for (uint16_t w : words) {
		bytes.push_back(uint8_t(w));
		bytes.push_back(uint8_t(w >> 8));
	}
	return bytes;
}

// Same order as Words16 for four bytes: the shifts 0, 8, 16 and 24 turn 0xC00003FF into 0xFF,
// 0x03, 0x00, 0xC0.
Bytes Words32(std::initializer_list<uint32_t> words) {
	Bytes bytes;
	for (uint32_t w : words)
		for (int i = 0; i < 4; ++i)
			bytes.push_back(uint8_t(w >> (8 * i)));
	return bytes;
}

// Copies the floats as they lie in memory, so unlike the two helpers above the byte order is that
// of the machine running the test.
Bytes Floats(std::initializer_list<float> values) {
	Bytes bytes(values.size() * 4);
	std::memcpy(bytes.data(), values.begin(), bytes.size());
	return bytes;
}

Bytes Repeat(const Bytes &unit, size_t times) {
	Bytes bytes;
	for (size_t i = 0; i < times; ++i)
		bytes.insert(bytes.end(), unit.begin(), unit.end());
	return bytes;
}

// A 4x4 S3TC colour block of one colour (R5G6B5 word) in the opaque four-colour mode.
Bytes ColorBlock(uint16_t color) { return {uint8_t(color), uint8_t(color >> 8), 0, 0, 0, 0, 0, 0}; }

// Fixture for the round trip used by the tests below: file bytes go in through Load, pixels come
// back through Pixels, and ExpectPixels compares them.
class GlesNativeTextures : public qn_test::GlBackendTest {
protected:
	// Puts the bytes into the test environment first, because the loader is given only the name
	// and has to find the file under it. A refused load gives null, so the same helper serves the
	// tests that expect success and those that expect failure.
	std::shared_ptr<qn::Texture> Load(const std::string &name, const Bytes &file) {
		env.Put(name, std::string(file.begin(), file.end()));
		std::shared_ptr<qn::Texture> texture = backend->NewTexture(name);
		if (!backend->LoadNativeTexture(*texture, name))
			return nullptr;
		return texture;
	}

	// RGBA8 pixels of one level of the texture (for a cube map: of one face).
	Bytes Pixels(const std::shared_ptr<qn::Texture> &texture, GLenum image_target, int level, size_t pixels) {
		const qn::EglTexture &t = static_cast<const qn::EglTexture &>(*texture);
		// The filler shows up in a comparison when GL writes nothing. GL writes the whole level,
		// so `pixels` must be the full width x height x depth of that level; a smaller number
		// would let GL write past the buffer.
		Bytes bytes(pixels * 4, 0xCD);
		// Keeps rows free of padding whatever pack alignment was set before, so the image fills
		// exactly pixels * 4 bytes.
		backend->gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
		backend->gl.BindTexture(t.target, t.gl_name);
		backend->gl.GetTexImage(image_target, level, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
		// The texture was bound straight through GL, behind the back-end's own record of what is
		// bound. Dropping that record keeps later back-end calls from relying on a binding that
		// has changed.
		backend->InvalidateStateCache();
		return bytes;
	}

	// The size check comes first and leaves the helper when it fails, so the loop never indexes
	// past `want`. The tolerance of 1 allows for rounding: a stored 0.5 is 127.5 in eight bits and
	// may come back as 127 or 128.
	static void ExpectPixels(const Bytes &got, const Bytes &want, const std::string &what) {
		ASSERT_EQ(got.size(), want.size()) << what;
		for (size_t i = 0; i < got.size(); ++i)
			EXPECT_NEAR(int(got[i]), int(want[i]), 1) << what << " byte " << i;
	}
};

// One row of the format table. Rows with flags 0x4 name their format in four_cc and leave bits at
// 0; the other rows do the reverse.
struct UncompressedCase {
	const char *name;
	uint32_t flags, four_cc, bits;
	Bytes file_pixels; // two pixels
	Bytes rgba;        // as GL gives them back
};

TEST_F(GlesNativeTextures, DdsPixelFormatsReadBackAsTheirColours) {
	// The colours are chosen so that swapped channels show. In A2B10G10R10, 0xC00003FF sets the
	// low ten bits (red) and the top two (alpha), giving 255, 0, 0, 255, while 0x3FF00000 sets
	// bits 20 to 29 (blue) and no alpha. The X formats store 99 in the unused byte and must still
	// read back an alpha of 255.
	const UncompressedCase cases[] = {
		{"BGRA8", 0x41, 0, 32, {10, 20, 30, 40, 50, 60, 70, 80}, {30, 20, 10, 40, 70, 60, 50, 80}},
		{"BGR8", 0x40, 0, 24, {10, 20, 30, 40, 50, 60}, {30, 20, 10, 255, 60, 50, 40, 255}},
		{"R8G8B8", 0x4, 20, 0, {10, 20, 30, 40, 50, 60}, {30, 20, 10, 255, 60, 50, 40, 255}},
		{"A8R8G8B8", 0x4, 21, 0, {10, 20, 30, 40, 50, 60, 70, 80}, {30, 20, 10, 40, 70, 60, 50, 80}},
		{"X8R8G8B8", 0x4, 22, 0, {10, 20, 30, 99, 50, 60, 70, 99}, {30, 20, 10, 255, 70, 60, 50, 255}},
		{"R5G6B5", 0x4, 23, 0, Words16({0xF800, 0x001F}), {255, 0, 0, 255, 0, 0, 255, 255}},
		{"A2B10G10R10", 0x4, 31, 0, Words32({0xC00003FFu, 0x3FF00000u}), {255, 0, 0, 255, 0, 0, 255, 0}},
		{"A8B8G8R8", 0x4, 32, 0, {10, 20, 30, 40, 50, 60, 70, 80}, {10, 20, 30, 40, 50, 60, 70, 80}},
		{"X8B8G8R8", 0x4, 33, 0, {10, 20, 30, 99, 50, 60, 70, 99}, {10, 20, 30, 255, 50, 60, 70, 255}},
		{"A2R10G10B10", 0x4, 35, 0, Words32({0xFFF00000u, 0x000003FFu}), {255, 0, 0, 255, 0, 0, 255, 0}},
		{"A16B16G16R16", 0x4, 36, 0, Words16({0xFFFF, 0, 0x8080, 0xFFFF, 0, 0xFFFF, 0, 0}),
			{255, 0, 128, 255, 0, 255, 0, 0}},
		{"A16B16G16R16F", 0x4, 113, 0, Words16({0x3C00, 0x3800, 0, 0x3C00, 0, 0, 0x3C00, 0x3C00}),
			{255, 128, 0, 255, 0, 0, 255, 255}},
		{"A32B32G32R32F", 0x4, 116, 0, Floats({1, 0, 0.25f, 1, 0, 1, 0, 0.5f}), {255, 0, 64, 255, 0, 255, 0, 128}},
	};
	for (const UncompressedCase &c : cases) {
		SCOPED_TRACE(c.name);
		DdsHeader h;
		h.width = 2;
		h.height = 1;
		h.flags = c.flags;
		h.four_cc = c.four_cc;
		h.bit_count = c.bits;
		std::shared_ptr<qn::Texture> texture = Load(std::string(c.name) + ".dds", MakeDds(h, c.file_pixels));
		// Stops the whole test at the first format that does not load, since the lines below
		// dereference the texture.
		ASSERT_TRUE(texture);
		EXPECT_EQ(texture->GetWidth(), 2);
		EXPECT_EQ(texture->GetHeight(), 1);
		ExpectPixels(Pixels(texture, GL_TEXTURE_2D, 0, 2), c.rgba, c.name);
	}
}

TEST_F(GlesNativeTextures, DxtBlocksDecodeOnTheGpu) {
	DdsHeader h;
	h.flags = 0x4;
	h.four_cc = qn::test::FourCCOf("DXT1");
	std::shared_ptr<qn::Texture> dxt1 = Load("red.dds", MakeDds(h, ColorBlock(0xF800)));
	ASSERT_TRUE(dxt1);
	// The pixels alone would not tell which internal format the blocks were stored in, so it is
	// checked separately.
	EXPECT_EQ(static_cast<const qn::EglTexture &>(*dxt1).internal_format, GLenum(0x83F1));
	ExpectPixels(Pixels(dxt1, GL_TEXTURE_2D, 0, 16), Repeat({255, 0, 0, 255}, 16), "DXT1");

	// DXT5: an alpha block of one value (128) before a green colour block.
	h.four_cc = qn::test::FourCCOf("DXT5");
	// The first two bytes are the alpha end points, 128 and 0. The six index bytes are zero, which
	// selects the first end point for all sixteen pixels.
	Bytes block = {128, 0, 0, 0, 0, 0, 0, 0};
	const Bytes color = ColorBlock(0x07E0);
	block.insert(block.end(), color.begin(), color.end());
	std::shared_ptr<qn::Texture> dxt5 = Load("green.dds", MakeDds(h, block));
	ASSERT_TRUE(dxt5);
	ExpectPixels(Pixels(dxt5, GL_TEXTURE_2D, 0, 16), Repeat({0, 255, 0, 128}, 16), "DXT5");
}

TEST_F(GlesNativeTextures, DdsMipChainKeepsEveryLevel) {
	DdsHeader h;
	h.width = 256;
	h.height = 128;
	// A full chain: the longer side goes 256, 128, 64, 32, 16, 8, 4, 2, 1, which is nine levels.
	h.mip_count = 9;
	Bytes pixels;
	// Each side is halved on its own and held at 1, so level 7 is 2x1 and level 8 is 1x1. The
	// resize fills only the bytes it adds, which gives each level its own value: 10, 30, 50 and so
	// on.
	for (uint32_t level = 0, w = 256, hh = 128; level < 9; ++level, w = std::max(1u, w / 2), hh = std::max(1u, hh / 2))
		pixels.resize(pixels.size() + size_t(w) * hh * 4, uint8_t(level * 20 + 10));
	std::shared_ptr<qn::Texture> texture = Load("chain.dds", MakeDds(h, pixels));
	ASSERT_TRUE(texture);
	const qn::EglTexture &t = static_cast<const qn::EglTexture &>(*texture);
	EXPECT_TRUE(t.has_mipmaps);
	EXPECT_EQ(t.width, 256);
	// Level 4 is 16x8 and filled with 4 * 20 + 10 = 90. A wrong offset into the file would bring
	// in 70 or 110 from a neighbouring level.
	ExpectPixels(Pixels(texture, GL_TEXTURE_2D, 4, 16 * 8), Bytes(16 * 8 * 4, 90), "level 4");
	ExpectPixels(Pixels(texture, GL_TEXTURE_2D, 8, 1), Bytes(4, 170), "level 8");

	// A count of 0 goes with a file that holds just the base image; it must load and not be marked
	// as having mipmaps.
	h.mip_count = 0;
	std::shared_ptr<qn::Texture> single = Load("single.dds", MakeDds(h, Bytes(256 * 128 * 4, 7)));
	ASSERT_TRUE(single);
	EXPECT_FALSE(static_cast<const qn::EglTexture &>(*single).has_mipmaps);
}

TEST_F(GlesNativeTextures, CubeMapFacesWithTheirOwnLevels) {
	DdsHeader h;
	h.width = 2;
	h.height = 2;
	h.mip_count = 2;
	h.caps = 0x1008;
	// Bit 0x200 together with the six face bits 0x400 to 0x8000.
	h.caps2 = 0xFE00;
	Bytes pixels;
	// The file is ordered by face, not by level: both levels of one face come before the first
	// level of the next. Level 0 carries the face number in red and level 1 in green, so a mix-up
	// of faces or of levels is visible.
	for (uint8_t face = 0; face < 6; ++face) {
		const Bytes level0 = Repeat({0, 0, uint8_t(40 * face), 255}, 4); // BGRA: red = 40 x face
		const Bytes level1 = {0, uint8_t(40 * face), 0, 255};            // green = 40 x face
		pixels.insert(pixels.end(), level0.begin(), level0.end());
		pixels.insert(pixels.end(), level1.begin(), level1.end());
	}
	std::shared_ptr<qn::Texture> cube = Load("cube.dds", MakeDds(h, pixels));
	ASSERT_TRUE(cube);
	EXPECT_EQ(static_cast<const qn::EglTexture &>(*cube).target, GLenum(GL_TEXTURE_CUBE_MAP));
	EXPECT_TRUE(static_cast<const qn::EglTexture &>(*cube).has_mipmaps);
	for (uint8_t face = 0; face < 6; ++face) {
		const std::string what = "face " + std::to_string(face);
		// GL numbers its six face targets in a row from +X, in the order the faces have in the
		// file, so adding the index picks the matching face.
		ExpectPixels(Pixels(cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 4),
			Repeat({uint8_t(40 * face), 0, 0, 255}, 4), what + " level 0");
		ExpectPixels(Pixels(cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 1, 1), {0, uint8_t(40 * face), 0, 255},
			what + " level 1");
	}
}

TEST_F(GlesNativeTextures, CubeMapWithSomeFacesKeepsThem) {
	DdsHeader h;
	h.width = 2;
	h.height = 2;
	h.caps = 0x1008;
	h.caps2 = 0x200 | 0x400 | 0x8000; // +X and -Z only, one level each
	Bytes pixels = Repeat({0, 0, 255, 255}, 4);
	const Bytes blue = Repeat({255, 0, 0, 255}, 4);
	// Blue follows red directly: faces that are absent take no room in the file.
	pixels.insert(pixels.end(), blue.begin(), blue.end());
	std::shared_ptr<qn::Texture> cube = Load("two_faces.dds", MakeDds(h, pixels));
	ASSERT_TRUE(cube);
	// Expected true although the file holds one level for each face, unlike the single-level 2D
	// file above, where the flag is false.
	EXPECT_TRUE(static_cast<const qn::EglTexture &>(*cube).has_mipmaps);
	ExpectPixels(Pixels(cube, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 4), Repeat({255, 0, 0, 255}, 4), "+X");
	ExpectPixels(Pixels(cube, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, 4), Repeat({0, 0, 255, 255}, 4), "-Z");
}

TEST_F(GlesNativeTextures, VolumeLevels) {
	DdsHeader h;
	h.width = 2;
	h.height = 2;
	h.depth = 2;
	h.mip_count = 2;
	h.caps2 = 0x200000;
	Bytes pixels;
	// Eight voxels of 2x2x2 with the values 0, 30, up to 210, all different, so a swapped row or
	// slice is noticed.
	for (uint8_t i = 0; i < 8; ++i)
		pixels.insert(pixels.end(), {uint8_t(i * 30), 0, 0, 255}); // BGRA: blue counts up
	pixels.insert(pixels.end(), {0, 0, 200, 255});                 // level 1: red
	std::shared_ptr<qn::Texture> volume = Load("volume.dds", MakeDds(h, pixels));
	ASSERT_TRUE(volume);
	EXPECT_EQ(static_cast<const qn::EglTexture &>(*volume).target, GLenum(GL_TEXTURE_3D));
	// The file has two levels and both are read back below, yet the flag is expected to stay false
	// for a volume.
	EXPECT_FALSE(static_cast<const qn::EglTexture &>(*volume).has_mipmaps);
	Bytes level0;
	for (uint8_t i = 0; i < 8; ++i)
		level0.insert(level0.end(), {0, 0, uint8_t(i * 30), 255});
	ExpectPixels(Pixels(volume, GL_TEXTURE_3D, 0, 8), level0, "level 0");
	ExpectPixels(Pixels(volume, GL_TEXTURE_3D, 1, 1), {200, 0, 0, 255}, "level 1");
}

TEST_F(GlesNativeTextures, PvrFilesLoadTheirLevels) {
	PvrHeader h;
	// The sum of four RGBA levels: 8x8, 4x4, 2x2 and 1x1 pixels take 256 + 64 + 16 + 4 bytes.
	h.data_length = 340;
	Bytes pixels;
	const size_t sizes[] = {256, 64, 16, 4};
	for (size_t level = 0; level < 4; ++level)
		pixels.resize(pixels.size() + sizes[level], uint8_t(50 * level + 20));
	std::shared_ptr<qn::Texture> rgba = Load("levels.pvr", MakePvr(h, pixels));
	ASSERT_TRUE(rgba);
	EXPECT_EQ(rgba->GetWidth(), 8);
	ExpectPixels(Pixels(rgba, GL_TEXTURE_2D, 0, 64), Bytes(256, 20), "level 0");
	ExpectPixels(Pixels(rgba, GL_TEXTURE_2D, 3, 1), Bytes(4, 170), "level 3");

	PvrHeader rgb;
	rgb.width = 2;
	rgb.height = 1;
	rgb.pixel_type = 0x13;
	rgb.bits = 16;
	rgb.data_length = 4;
	std::shared_ptr<qn::Texture> r565 = Load("565.pvr", MakePvr(rgb, Words16({0xF800, 0x07E0})));
	ASSERT_TRUE(r565);
	ExpectPixels(Pixels(r565, GL_TEXTURE_2D, 0, 2), {255, 0, 0, 255, 0, 255, 0, 255}, "565");

	// Empties the log so that the search below sees only what the refused load wrote.
	qn_test::ShaderEnvironment::TakeLog();
	PvrHeader other = rgb;
	// 0x11 is the 17 that the expected message prints in decimal.
	other.pixel_type = 0x11;
	EXPECT_FALSE(Load("other.pvr", MakePvr(other, Bytes(8))));
	const auto log = qn_test::ShaderEnvironment::TakeLog();
	EXPECT_TRUE(std::find(log.begin(), log.end(), "error: Unsupported PVR format mask (17) in 'other.pvr'") != log.end());
}

TEST_F(GlesNativeTextures, FilesThatDoNotHoldTheirImagesMakeNoTexture) {
	DdsHeader h;
	h.width = 4;
	h.height = 4;
	h.mip_count = 3;
	PvrHeader p;
	p.data_length = 256;
	// The header announces 256 bytes of pixels but only 200 follow.
	Bytes oversized_pvr = MakePvr(p, Bytes(200));
	Bytes cut_header = MakeDds(h, {});
	// Ends inside the header, which takes 128 bytes with the magic in front.
	cut_header.resize(100);
	struct Case {
		const char *name;
		Bytes file;
	};
	// The first file misses its size by one byte: the levels 4x4, 2x2 and 1x1 need 64 + 16 + 4
	// bytes, and 83 are given.
	const Case cases[] = {
		{"short.dds", MakeDds(h, Bytes(64 + 16 + 3))},
		{"header.dds", cut_header},
		{"empty.dds", {}},
		{"short.pvr", oversized_pvr},
		{"text.dds", Bytes{'h', 'e', 'l', 'l', 'o'}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TakeGlCalls();
		EXPECT_FALSE(Load(c.name, c.file));
		// The refusal must come before a GL texture name is generated, so a bad file leaves
		// nothing behind in GL.
		EXPECT_TRUE(CallsStartingWith(TakeGlCalls(), "GenTextures").empty());
	}
	// No file was put under this name, so the call fails for lack of a file, not for its contents.
	std::shared_ptr<qn::Texture> texture = backend->NewTexture("missing.dds");
	EXPECT_FALSE(backend->LoadNativeTexture(*texture, "missing.dds"));
}

} // namespace
