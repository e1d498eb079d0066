// Random picture operations: a picture of a random format and size, then crops, reframes,
// conversions, blits (all three forms), copies, flips, comparisons, resizes and pixel access
// with arguments taken from the input, extreme values included.

#include "foundation/log.h"
#include "picture/picture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Deals out the fuzz input one value at a time and never fails: once the bytes run out every read
// gives zero, so an operation that has begun always gets all its arguments. The bytes are
// borrowed, not copied, and must outlive the object.
class Input {
public:
	Input(const uint8_t *data, size_t size) : data(data), size(size) {}
	bool empty() const { return pos >= size; }
	uint8_t byte() { return pos < size ? data[pos++] : 0; }
	// The first byte read becomes the highest: 01 02 03 04 gives 0x01020304. A short tail is
	// filled with zeros, so a lone last 01 gives 0x01000000.
	uint32_t u32() {
		uint32_t v = 0;
		for (int i = 0; i < 4; ++i)
			v = (v << 8) | byte();
		return v;
	}
	// Small values mostly, now and then one from the ends of the range.
	int32_t coordinate() {
		// Five kinds in eight give a signed byte, -128 to 127. The first two lie within 255 of an
		// end of the range, and the offset points inwards so the sum cannot overflow. On exhausted
		// input the kind is 0, so every further coordinate is the int32 minimum.
		const uint8_t kind = byte();
		switch (kind % 8) {
		case 0: return std::numeric_limits<int32_t>::min() + int32_t(byte());
		case 1: return std::numeric_limits<int32_t>::max() - int32_t(byte());
		case 2: return int32_t(u32());
		default: return int32_t(int8_t(byte()));
		}
	}
	float real() {
		const uint8_t kind = byte();
		if (kind % 16 == 0) {
			float v;
			const uint32_t bits = u32();
			std::memcpy(&v, &bits, 4);
			return v; // any float, NaN and infinities included
		}
		// Fixed point with six fraction bits from the low half of the value: 0x0040 gives 1.0, and
		// the range is -512 to just under 512. All four bytes are consumed although only the last
		// two count.
		return float(int16_t(u32() & 0xFFFF)) / 64.0f;
	}
	// Braces evaluate from left to right, so the four channels take their bytes in a fixed order.
	qn::Color colour() { return {real(), real(), real(), real()}; }
	// Gives -1 to 24, so a value below zero also reaches the picture code.
	qn::PictureFormat format() { return qn::PictureFormat(int8_t(byte() % 26) - 1); }

private:
	const uint8_t *data;
	size_t size;
	size_t pos = 0;
};

// Pictures stay small: at most this many bytes.
constexpr int64_t kMaxBytes = 1 << 20;

// Sides that are negative or above 65535 pass on purpose, so that the picture's own handling of
// them is exercised; only plausible sizes that would cost too much memory are held back. 1024 x
// 1024 passes at one byte per pixel and is refused at four. The side tests come first, which also
// keeps the product from overflowing.
bool small_enough(int64_t w, int64_t h, qn::PictureFormat format) {
	return w < 0 || h < 0 || w > 65535 || h > 65535 || w * h * qn::GetBytesPerPixel(format) <= kMaxBytes;
}

// Sides run from 0 to 39, so empty pictures occur. The constructor sizes the data and the loop
// fills whatever it allocated.
qn::Picture make_picture(Input &in) {
	const qn::PictureFormat format = in.format();
	qn::Picture picture(uint16_t(in.byte() % 40), uint16_t(in.byte() % 40), format);
	for (auto &b : picture.data)
		b = in.byte();
	return picture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool quiet = [] {
		qn::set_log_level(0);
		return true;
	}();
	(void)quiet;
	// Both pictures draw on the same cursor before the first step, so the head of the input fixes
	// their formats, sides and pixels and the rest drives the operations.
	Input in(data, size);
	qn::Picture picture = make_picture(in);
	qn::Picture other = make_picture(in);
	// The cap of 64 steps bounds the time of one run. A step started by the last byte still runs,
	// with zeros for its arguments.
	for (int step = 0; step < 64 && !in.empty(); ++step) {
		switch (in.byte() % 14) {
		case 0: {
			const int32_t x1 = in.coordinate(), y1 = in.coordinate(), x2 = in.coordinate(), y2 = in.coordinate();
			// The subtraction is done in 64 bits, since two int32 extremes can be 4294967295
			// apart.
			if (small_enough(int64_t(x2) - x1, int64_t(y2) - y1, picture.format))
				picture.Crop(x1, y1, x2, y2);
			break;
		}
		case 1: {
			const int32_t t = in.coordinate(), b = in.coordinate(), l = in.coordinate(), r = in.coordinate();
			// Predicts the reframed sides: a width of 30 with l = -5 and r = 10 becomes 45.
			if (small_enough(int64_t(picture.width) - l + r, int64_t(picture.height) - t + b, picture.format))
				picture.Reframe(t, b, l, r);
			break;
		}
		case 2: picture.Convert(in.format()); break;
		case 3: {
			qn::Matrix3 m;
			for (auto &row : m.m)
				for (auto &cell : row)
					cell = in.real();
			picture.SetFillColor(in.colour());
			// The filter runs from -2 to 27, wider on both sides than the 0 to 23 used by the
			// other calls.
			picture.Blit(other, in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(), m,
				qn::PictureFilter(int32_t(in.u32() % 30) - 2));
			break;
		}
		case 4:
			picture.Blit(other, in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(),
				in.coordinate(), in.coordinate(), in.coordinate(), qn::PictureFilter(in.byte() % 24));
			break;
		case 5:
			picture.Blit(other, in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(),
				in.coordinate());
			break;
		case 6:
			// An odd byte copies from the other picture, an even one from the picture onto itself,
			// where the two areas may overlap.
			picture.Copy(in.byte() & 1 ? other : picture, in.coordinate(), in.coordinate(), in.coordinate(),
				in.coordinate(), in.coordinate(), in.coordinate());
			break;
		case 7: {
			const uint8_t flags = in.byte();
			picture.Flip(flags & 1, flags & 2);
			break;
		}
		case 8: picture.Compare(other, in.real()); break;
		case 9: {
			// Sides of 0 to 79 make at most 6241 pixels, so no size test is needed here.
			const uint16_t w = uint16_t(in.byte() % 80), h = uint16_t(in.byte() % 80);
			picture.Resize(w, h, qn::PictureFilter(in.byte() % 24));
			break;
		}
		case 10: {
			// Casting keeps the low 16 bits, so most of these points fall outside the picture; the
			// blend below uses 0 to 255, which lands inside more often.
			const uint16_t x = uint16_t(in.u32()), y = uint16_t(in.u32());
			picture.PutPixel(x, y, in.colour());
			picture.BlendPixel(uint16_t(in.byte()), uint16_t(in.byte()), in.colour());
			(void)picture.GetPixel(x, y);
			break;
		}
		case 11:
			picture.SetClipRect(uint16_t(in.u32()), uint16_t(in.u32()), uint16_t(in.u32()), uint16_t(in.u32()));
			break;
		case 12: picture.Clear(in.colour()); break;
		// Lets a picture changed by earlier steps become the source of later blits and copies.
		case 13: std::swap(picture, other); break;
		}
		// Whatever happened, the picture is whole.
		if (picture.data.size() != size_t(picture.width) * picture.height * size_t(qn::GetBytesPerPixel(picture.format)))
			__builtin_trap();
	}
	return 0;
}
