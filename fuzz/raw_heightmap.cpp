// Raw heightmaps: width, height and depth from the first twelve bytes (little-endian int32,
// int32, uint32: negative and huge values included), the no-data value from the thirteenth, the
// rest read as the file with the raw reader from a memory file. A heightmap that reads is written
// back and read again (it must come back the same), normalised, and put into height pyramids
// that are queried across and beyond the terrain.

#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "foundation/log.h"
#include "picture/picture.h"
#include "scene/components/heightmap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace {

struct Environment {
	Environment() {
		qn::set_log_level(0);
		qn::g_file_system = &files;
		files.Mount(memory);
	}
	void Put(const char *name, const uint8_t *bytes, size_t size) {
		if (auto handle = memory->Open(name, qn::FileMode::Write))
			handle->Write(bytes, static_cast<int32_t>(size));
	}

	qn::FileSystem files;
	std::shared_ptr<qn::MemoryFileDriver> memory = std::make_shared<qn::MemoryFileDriver>();
};

int32_t read_i32(const uint8_t *p) {
	uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
	int32_t out;
	std::memcpy(&out, &v, 4);
	return out;
}

void check(bool condition) {
	if (!condition)
		__builtin_trap();
}

// Whole-terrain, single-point, crossing and outside queries; every answer lies within the
// whole terrain's range.
void query(const qn::HeightPyramid &pyramid, const uint8_t *bytes, size_t size) {
	if (pyramid.levels.empty())
		return;
	const qn::HeightPyramid::Cell whole = pyramid.levels[0][0];
	check(pyramid.GetRange({0.f, 0.f}, {1.f, 1.f}) == whole);
	const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
	const qn::Vector2 corners[] = {{0.f, 0.f}, {1.f, 1.f}, {0.5f, 0.5f}, {-1.f, 2.f}, {nan, 0.3f}, {inf, -inf},
		{0.49f, 0.51f}, {1e30f, -1e30f}};
	for (const qn::Vector2 &a : corners)
		for (const qn::Vector2 &b : corners) {
			const qn::HeightPyramid::Cell cell = pyramid.GetRange(a, b);
			// Cells that cover no sample hold {65535, 0}; all others lie within the whole.
			if (cell.min <= cell.max)
				check(cell.min >= whole.min && cell.max <= whole.max);
		}
	// A few corners taken from the samples themselves.
	for (size_t i = 0; i + 16 <= size && i < 256; i += 16) {
		float v[4];
		std::memcpy(v, bytes + i, sizeof(v));
		pyramid.GetRange({v[0], v[1]}, {v[2], v[3]});
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static Environment environment;
	if (size < 13 || size > (1u << 20))
		return 0;
	const int32_t width = read_i32(data), height = read_i32(data + 4);
	const uint32_t bpp = uint32_t(read_i32(data + 8));
	const unsigned no_data = data[12];
	const uint8_t *file = data + 13;
	const size_t file_size = size - 13;
	environment.Put("map.raw", file, file_size);

	qn::Picture picture;
	if (!qn::LoadRawHeightmap(picture, "map.raw", width, height, bpp))
		return 0;
	check(picture.GetWidth() == width && picture.GetHeight() == height);
	check(picture.GetDataSize() == file_size);

	// Written and read back, it is the same heightmap.
	check(qn::SaveRawHeightmap(picture, "copy.raw"));
	qn::Picture copy;
	check(qn::LoadRawHeightmap(copy, "copy.raw", width, height, bpp));
	check(copy.GetFormat() == picture.GetFormat() && copy.data == picture.data);

	qn::HeightPyramid pyramid;
	pyramid.Build(picture, 256);
	check(pyramid.levels.size() == 9);
	query(pyramid, file, file_size);

	check(qn::NormalizeHeightmap(picture, no_data));
	pyramid.Build(picture, 1 + int(no_data % 37));
	query(pyramid, file, file_size);
	return 0;
}
