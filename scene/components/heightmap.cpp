#include "scene/components/heightmap.h"

#include "files/file_system.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "picture/picture.h"
#include "picture/picture_codec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

namespace qn {

namespace {

// --- samples on the 16-bit scale ---

uint16_t to_height(uint8_t sample) { return uint16_t(sample * 257u); }
uint16_t to_height(uint16_t sample) { return sample; }
// Samples outside 0 .. 1 (and NaN) have no place on the scale: they are held to its ends.
uint16_t to_height(float sample) {
	if (!(sample > 0.f))
		return 0;
	if (sample >= 1.f)
		return 65535;
	return uint16_t(sample * 65535.f);
}

template <typename T> T read_sample(const uint8_t *at) {
	T value;
	std::memcpy(&value, at, sizeof(T));
	return value;
}

// Where each cell's span of pixels starts along a side of `pixels` pixels, with `cells` cells
// (and one entry more for the end): cell c covers c * pixels / cells up to (c + 1) * pixels /
// cells, excluded. The spans share the side out without overlap, so one pass over the pixels
// fills every cell; a cell whose span is empty (more cells than pixels) covers nothing.
std::vector<int> span_starts(int pixels, int cells) {
	std::vector<int> start(size_t(cells) + 1);
	for (int c = 0; c <= cells; ++c)
		start[size_t(c)] = int(int64_t(c) * pixels / cells);
	return start;
}

// The finest level from the first of the `channels` channels of every pixel, read as T: row by
// row, each row's pixels cell span by cell span.
template <typename T, size_t channels>
void fill_cells(const Picture &picture, int resolution, std::vector<HeightPyramid::Cell> &cells) {
	const int width = picture.GetWidth(), height = picture.GetHeight();
	constexpr size_t pixel_bytes = sizeof(T) * channels;
	const std::vector<int> columns = span_starts(width, resolution), rows = span_starts(height, resolution);
	for (int cell_y = 0; cell_y < resolution; ++cell_y)
		for (int y = rows[size_t(cell_y)]; y < rows[size_t(cell_y) + 1]; ++y) {
			const uint8_t *line = picture.GetData() + size_t(y) * size_t(width) * pixel_bytes;
			HeightPyramid::Cell *cell = cells.data() + size_t(cell_y) * size_t(resolution);
			for (int cell_x = 0; cell_x < resolution; ++cell_x, ++cell) {
				uint16_t low = cell->min, high = cell->max;
				for (int x = columns[size_t(cell_x)]; x < columns[size_t(cell_x) + 1]; ++x) {
					const uint16_t h = to_height(read_sample<T>(line + size_t(x) * pixel_bytes));
					low = std::min(low, h);
					high = std::max(high, h);
				}
				cell->min = low;
				cell->max = high;
			}
		}
}

void fill_finest_level(const Picture &picture, int resolution, std::vector<HeightPyramid::Cell> &cells) {
	const size_t needed = size_t(picture.GetWidth()) * picture.GetHeight() * size_t(GetBytesPerPixel(picture.GetFormat()));
	const bool whole = picture.GetDataSize() >= needed;
	switch (whole ? picture.GetFormat() : PictureFormat::None) {
	case PictureFormat::Gray8: fill_cells<uint8_t, 1>(picture, resolution, cells); break;
	case PictureFormat::RGB24: fill_cells<uint8_t, 3>(picture, resolution, cells); break;
	case PictureFormat::RGBA32: fill_cells<uint8_t, 4>(picture, resolution, cells); break;
	case PictureFormat::Gray16: fill_cells<uint16_t, 1>(picture, resolution, cells); break;
	case PictureFormat::RGB48: fill_cells<uint16_t, 3>(picture, resolution, cells); break;
	case PictureFormat::RGBA64: fill_cells<uint16_t, 4>(picture, resolution, cells); break;
	case PictureFormat::Gray32F: fill_cells<float, 1>(picture, resolution, cells); break;
	case PictureFormat::RGB96F: fill_cells<float, 3>(picture, resolution, cells); break;
	case PictureFormat::RGBA128F: fill_cells<float, 4>(picture, resolution, cells); break;
	default: std::fill(cells.begin(), cells.end(), HeightPyramid::Cell{0, 0}); break;
	}
}

// The cell index of coordinate `t` (0 .. 1) on a side of `cells` cells; NaN goes to the first.
int cell_index(float t, int cells) {
	const float at = t * float(cells);
	if (!(at > 0.f))
		return 0;
	if (at >= float(cells))
		return cells - 1;
	return std::min(int(at), cells - 1);
}

// --- raw files ---

PictureFormat raw_format(unsigned bpp) {
	switch (bpp) {
	case 8: return PictureFormat::Gray8;
	case 16: return PictureFormat::Gray16;
	case 32: return PictureFormat::Gray32F;
	default: return PictureFormat::None;
	}
}

// Whether width x height samples of `bpp` bits make exactly `size` bytes. Sides come from
// reflected settings, so they may be negative or large enough to overflow 32 bits: a side
// below 1 never matches, and the product is taken in 64 bits with its overflow checked.
bool raw_size_matches(int width, int height, unsigned bpp, int64_t size) {
	if (width <= 0 || height <= 0 || size < 0)
		return false;
	const uint64_t samples = uint64_t(width) * uint64_t(height); // below 2^62
	if (bpp != 0 && samples > std::numeric_limits<uint64_t>::max() / bpp)
		return false;
	return samples * bpp / 8 == uint64_t(size);
}

// --- normalisation ---

template <typename T> std::string range_text(T value) {
	if constexpr (std::is_floating_point_v<T>)
		return format_float("%f", value);
	else
		return std::to_string(unsigned(value));
}

// Stretches the samples onto 0 .. `top` by the integer part of top / (max - min).
template <typename T> void stretch(std::vector<T> &samples, T min, T max, unsigned top) {
	const unsigned factor = max > min ? top / unsigned(max - min) : 0;
	debug(format("Heightmap normalization factor: %1").arg(uint32_t(factor)));
	for (T &sample : samples)
		sample = T(unsigned(sample - min) * factor);
}

// Stretches floating-point samples onto 0 .. 1; the largest becomes exactly 1.
void stretch(std::vector<float> &samples, float min, float max, unsigned) {
	const float range = max - min;
	debug(format("Heightmap normalization factor: %1").arg(format_float("%f", range > 0.f ? 1.f / range : 0.f)));
	for (float &sample : samples)
		sample = range > 0.f ? (sample - min) / range : 0.f;
}

template <typename T> void normalize_samples(Picture &picture, unsigned no_data, unsigned top) {
	const size_t count = std::min(size_t(picture.GetWidth()) * picture.GetHeight(), picture.GetDataSize() / sizeof(T));
	std::vector<T> samples(count);
	if (count)
		std::memcpy(samples.data(), picture.GetData(), count * sizeof(T));

	const T missing = static_cast<T>(no_data);
	T min = std::numeric_limits<T>::max(), max = std::numeric_limits<T>::lowest();
	bool any = false;
	for (const T sample : samples) {
		if (sample == missing)
			continue;
		any = true;
		if (sample < min)
			min = sample;
		if (sample > max)
			max = sample;
	}
	// Nothing but no-data samples: a flat heightmap at zero.
	if (!any)
		min = max = T(0);
	debug(format("Heightmap range: %1 to %2").arg(range_text(min)).arg(range_text(max)));
	for (T &sample : samples)
		if (sample == missing)
			sample = min;
	stretch(samples, min, max, top);
	if (count)
		std::memcpy(picture.GetData(), samples.data(), count * sizeof(T));
	debug("Heightmap normalized");
}

} // namespace

// --- height pyramid ---

void HeightPyramid::Build(const Picture &picture, int finest) {
	levels.clear();
	resolution = std::max(finest, 0);
	if (resolution < 1)
		return;
	int count = 1;
	for (int side = resolution; side > 1; side /= 2)
		++count;
	levels.resize(size_t(count));
	for (int level = 0; level < count; ++level) {
		const size_t side = size_t(GetLevelSize(level));
		levels[size_t(level)].assign(side * side, Cell{65535, 0});
	}
	fill_finest_level(picture, resolution, levels.back());

	// Each coarser cell joins the four below it. A side that halves unevenly leaves one column
	// (and row) over below: the last cell of the coarser side takes it too, so that every level
	// covers the whole heightmap.
	for (int level = count - 2; level >= 0; --level) {
		const int side = GetLevelSize(level), below_side = GetLevelSize(level + 1);
		const std::vector<Cell> &below = levels[size_t(level) + 1];
		std::vector<Cell> &cells = levels[size_t(level)];
		auto span_end = [&](int c) { return c == side - 1 ? below_side : 2 * c + 2; };
		for (int y = 0; y < side; ++y)
			for (int x = 0; x < side; ++x) {
				Cell joined{65535, 0};
				for (int by = 2 * y; by < span_end(y); ++by)
					for (int bx = 2 * x; bx < span_end(x); ++bx) {
						const Cell &cell = below[size_t(by) * size_t(below_side) + size_t(bx)];
						joined.min = std::min(joined.min, cell.min);
						joined.max = std::max(joined.max, cell.max);
					}
				cells[size_t(y) * size_t(side) + size_t(x)] = joined;
			}
	}
}

HeightPyramid::Cell HeightPyramid::GetRange(const Vector2 &uv0, const Vector2 &uv1) const {
	if (levels.empty())
		return {};
	for (int level = int(levels.size()) - 1; level > 0; --level) {
		const int side = GetLevelSize(level);
		const int x0 = cell_index(uv0.x, side), y0 = cell_index(uv0.y, side);
		const int x1 = cell_index(uv1.x, side), y1 = cell_index(uv1.y, side);
		if (x0 == x1 && y0 == y1)
			return levels[size_t(level)][size_t(y0) * size_t(side) + size_t(x0)];
	}
	return levels[0][0];
}

// --- raw heightmaps ---

bool LoadRawHeightmap(Picture &out, const char *path, int width, int height, unsigned bpp) {
	if (!path)
		return false;
	if (LoadPicture(out, path))
		return true;
	if (!g_file_system)
		return false;
	const std::shared_ptr<FileHandle> file = g_file_system->Open(path, FileMode::Read);
	if (!file)
		return false;

	const int32_t size = file->GetSize();
	if (!raw_size_matches(width, height, bpp, size)) {
		warn(format("Invalid terrain heightmap size: width(%1) * height(%2) * bpp(%3) / 8 != size(%4)")
				 .arg(int32_t(width))
				 .arg(int32_t(height))
				 .arg(uint32_t(bpp))
				 .arg(size));
		return false;
	}
	const PictureFormat picture_format = raw_format(bpp);
	if (picture_format == PictureFormat::None) {
		warn(format("Invalid terrain heightmap bpp (%1)").arg(uint32_t(bpp)));
		return false;
	}
	// A picture's sides are 16-bit: larger ones cannot be held, whatever the file says.
	bool allocated = width <= 65535 && height <= 65535;
	if (allocated) {
		try {
			allocated = out.AllocAs(uint16_t(width), uint16_t(height), picture_format) &&
				out.GetDataSize() == size_t(size);
		} catch (const std::bad_alloc &) {
			allocated = false;
		}
	}
	if (!allocated) {
		warn("Failed to allocate terrain heightmap");
		return false;
	}
	if (file->Read(out.GetData(), size) != size) {
		warn("Failed to read terrain heightmap data");
		out.Reset();
		return false;
	}
	return true;
}

bool SaveRawHeightmap(const Picture &picture, const char *path) {
	// Checked before anything is opened: a picture that cannot be written leaves the file alone.
	const PictureFormat picture_format = picture.GetFormat();
	if (!path || (picture_format != PictureFormat::Gray8 && picture_format != PictureFormat::Gray16 &&
					 picture_format != PictureFormat::Gray32F))
		return false;
	const size_t bytes = size_t(picture.GetWidth()) * picture.GetHeight() * size_t(GetBytesPerPixel(picture.GetFormat()));
	if (!g_file_system || bytes > size_t(std::numeric_limits<int32_t>::max()) || picture.GetDataSize() < bytes)
		return false;
	return g_file_system->DataToFile(path, picture.GetData(), int32_t(bytes));
}

bool NormalizeHeightmap(Picture &picture, unsigned no_data) {
	switch (picture.GetFormat()) {
	case PictureFormat::Gray8: normalize_samples<uint8_t>(picture, no_data, 255); return true;
	case PictureFormat::Gray16: normalize_samples<uint16_t>(picture, no_data, 65535); return true;
	case PictureFormat::Gray32F: normalize_samples<float>(picture, no_data, 1); return true;
	default: return false;
	}
}

} // namespace qn
