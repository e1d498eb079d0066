/*
 * Owns the storage side of a picture and hands drawing, copying and comparing to its renderer. The
 * renderer keeps raw pointers into the byte vector, so a change of size or format ends by binding
 * a new renderer, which starts with default settings. Cropping, reframing and resizing first copy
 * the whole picture, then reallocate it and draw the copy back in. Assignment works in the same
 * order: bytes first, drawing settings after.
 */
#include "picture/picture.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qn {

namespace {

// Saturates where a plain cast would wrap: 2147483647 + 10 stays 2147483647, so a far corner
// cannot turn negative.
int32_t clamp_to_int32(int64_t v) {
	return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The formats whose renderer can resample.
bool can_blit(PictureFormat format) {
	return detail::IsValidFormat(format) && format != PictureFormat::None && format != PictureFormat::Gray32F &&
		format != PictureFormat::RGB555 && format != PictureFormat::RGB565;
}

} // namespace

Picture::Picture() : renderer(new NullAGGRenderer) {}

// Delegating to the default constructor gives the object a renderer even when AllocAs finds
// nothing to change, as for 0 x 0 with None. The source must hold at least data.size() bytes.
Picture::Picture(uint16_t width_, uint16_t height_, PictureFormat format_, const void *source) : Picture() {
	AllocAs(width_, height_, format_);
	if (source && !data.empty())
		std::memcpy(data.data(), source, data.size());
}

Picture::Picture(const Picture &other) : Picture() { *this = other; }

Picture &Picture::operator=(const Picture &other) {
	AllocAs(other.width, other.height, other.format);
	if (&other != this) {
		// Same size as ours now: copying into place keeps the storage the renderer is bound to.
		std::copy_n(other.data.begin(), std::min(other.data.size(), data.size()), data.begin());
		// Must follow AllocAs, which may have replaced the renderer and its settings.
		renderer->CopyDrawingState(*other.renderer);
	}
	return *this;
}

Picture::~Picture() = default;

bool Picture::AllocAs(uint16_t width_, uint16_t height_, PictureFormat format_) {
	// Done before the comparison below, so asking again with an invalid format counts as
	// unchanged.
	if (!detail::IsValidFormat(format_))
		format_ = PictureFormat::None;
	if (width_ == width && height_ == height && format_ == format)
		return true;
	format = format_;
	width = width_;
	height = height_;
	// The first factor is size_t because 65535 x 65535 already overflows a 32-bit int. Resizing
	// can move the bytes, hence the rebinding right after.
	data.resize(size_t(width) * height * size_t(GetBytesPerPixel(format)));
	bind_renderer();
	return true;
}

void Picture::bind_renderer() {
	IPictureRenderer *fresh = format == PictureFormat::None ? nullptr : NewPictureRenderer(format);
	renderer.reset(fresh ? fresh : new NullAGGRenderer);
	renderer->buffer = {data.data(), data.data(), width, height, GetStride()};
	renderer->ResetClip();
}

void Picture::Reset() {
	width = 0;
	height = 0;
	format = PictureFormat::None;
	data.clear();
	renderer.reset(new NullAGGRenderer);
}

bool Picture::take_rectangle(int64_t x, int64_t y, int64_t new_width, int64_t new_height) {
	// A size outside 0 to 65535 is refused outright: reversed corners or a huge rectangle
	// would otherwise wrap to some other size.
	constexpr int64_t kMaxSize = std::numeric_limits<uint16_t>::max();
	if (new_width < 0 || new_height < 0 || new_width > kMaxSize || new_height > kMaxSize)
		return false;
	// AllocAs and Clear overwrite the bytes in place, so the old pixels must be saved first.
	const Picture copy(*this);
	AllocAs(uint16_t(new_width), uint16_t(new_height), format);
	Clear({0, 0, 0, 1});
	// The part of the rectangle inside the old picture; what is left stays opaque black.
	const int64_t sx1 = std::max<int64_t>(x, 0);
	const int64_t sy1 = std::max<int64_t>(y, 0);
	// The renderer's Copy takes an inclusive last column and row, hence the - 1. Cropping a
	// picture 100 wide from x = -10 to 30 gives width 40, source columns 0 to 29 and destination
	// column 10.
	const int64_t sx2 = std::min<int64_t>(x + new_width, copy.width) - 1;
	const int64_t sy2 = std::min<int64_t>(y + new_height, copy.height) - 1;
	if (format == PictureFormat::None)
		return renderer->Copy(copy, 0, 0, 0, 0, 0, 0);
	if (sx1 > sx2 || sy1 > sy2)
		return true;
	return renderer->Copy(copy, int32_t(sx1), int32_t(sy1), int32_t(sx2), int32_t(sy2), int32_t(sx1 - x), int32_t(sy1 - y));
}

bool Picture::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
	return take_rectangle(x1, y1, int64_t(x2) - x1, int64_t(y2) - y1);
}

bool Picture::Reframe(int32_t top, int32_t bottom, int32_t left, int32_t right) {
	// The 64-bit sums cannot overflow. With width 100, left -10 and right 10 the new width is 120.
	return take_rectangle(left, top, int64_t(width) - left + right, int64_t(height) - top + bottom);
}

bool Picture::Resize(uint16_t width_, uint16_t height_, PictureFilter filter) {
	// Checked before anything changes, so a refused resize leaves the picture as it was.
	if (!can_blit(format))
		return false;
	const Picture copy(*this);
	// Source size over new size, since Blit maps destination to source: 200 columns shrunk to 100
	// give 2.
	const float sx = float(copy.width) / float(width_);
	const float sy = float(copy.height) / float(height_);
	AllocAs(width_, height_, format);
	return renderer->Blit(copy, 0, 0, width_, height_, Matrix3::ScaleMatrix(Vector2(sx, sy)), filter);
}

bool Picture::Blit(const Picture &src, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t dx1, int32_t dy1,
	int32_t dx2, int32_t dy2, PictureFilter filter) {
	// Solves source = k x destination + offset for each axis. Source 0 to 100 onto destination 50
	// to 250 gives k = 0.5 and offset -25, so 50 maps to 0 and 250 to 100.
	const float kx = float(int64_t(sx2) - sx1) / float(int64_t(dx2) - dx1);
	const float ky = float(int64_t(sy2) - sy1) / float(int64_t(dy2) - dy1);
	Matrix3 m = Matrix3::Identity;
	m.m[0][0] = kx;
	m.m[0][2] = float(sx1) - kx * float(dx1);
	m.m[1][1] = ky;
	m.m[1][2] = float(sy1) - ky * float(dy1);
	return renderer->Blit(src, dx1, dy1, dx2, dy2, m, filter);
}

bool Picture::Blit(const Picture &src, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t dx, int32_t dy) {
	const Matrix3 m = Matrix3::TranslationMatrix(Vector2(float(int64_t(sx1) - dx), float(int64_t(sy1) - dy)));
	return renderer->Blit(src, dx, dy, clamp_to_int32(int64_t(dx) + sx2 - sx1), clamp_to_int32(int64_t(dy) + sy2 - sy1),
		m, PictureFilter::Nearest);
}

bool Picture::Compare(const Picture &other, float threshold) const {
	if (width != other.width || height != other.height || format != other.format)
		return false;
	return renderer->Compare(*other.renderer, threshold);
}

void Picture::DrawLine(float x1, float y1, float x2, float y2) {
	renderer->DrawPath();
	renderer->MoveTo(x1, y1);
	renderer->LineTo(x2, y2);
	renderer->DrawPath();
}

void Picture::DrawRect(float x1, float y1, float x2, float y2) {
	renderer->DrawPath();
	renderer->MoveTo(x1, y1);
	renderer->LineTo(x2, y1);
	renderer->LineTo(x2, y2);
	renderer->LineTo(x1, y2);
	// Closing draws the left side, from (x1, y2) back to (x1, y1).
	renderer->ClosePolygon();
	renderer->DrawPath();
}

void Picture::DrawRoundedRect(float x1, float y1, float x2, float y2, float r) {
	renderer->DrawPath();
	renderer->AddRoundedRect(x1, y1, x2, y2, r);
	renderer->DrawPath();
}

void Picture::DrawEllipse(float x, float y, float rx, float ry) {
	renderer->DrawPath();
	renderer->AddEllipse(x, y, rx, ry);
	renderer->DrawPath();
}

} // namespace qn
