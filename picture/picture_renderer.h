#pragma once

// The picture renderer: what draws into a picture's bytes and reads them back. One renderer per
// picture; a renderer holds the drawing state and the buffer its picture bound it to.

#include "foundation/color.h"
#include "foundation/matrix3.h"
#include "picture/picture_format.h"

#include <cstdint>
#include <string>

namespace qn {

class FontEngine;
class Picture;

// Resampling filters of Blit. Values above Blackman256 act as Bilinear.
enum class PictureFilter : int32_t {
	Nearest = 0,
	Bilinear = 1,
	Hanning = 2,
	Hamming = 3,
	Hermite = 4,
	Quadric = 5,
	Bicubic = 6,
	Kaiser = 7,
	Catrom = 8,
	Mitchell = 9,
	Spline16 = 10,
	Spline36 = 11,
	Gaussian = 12,
	Bessel = 13,
	Sinc36 = 14,
	Sinc64 = 15,
	Sinc256 = 16,
	Lanczos36 = 17,
	Lanczos64 = 18,
	Lanczos256 = 19,
	Blackman36 = 20,
	Blackman64 = 21,
	Blackman256 = 22,
};

// A drawing colour as the rasterizer takes it: four doubles r, g, b, a.
struct PictureColor {
	double r = 0.0;
	double g = 0.0;
	double b = 0.0;
	double a = 1.0;
};

// The bytes a renderer draws into: top row first, rows `stride` bytes apart.
struct PictureBuffer {
	uint8_t *buffer = nullptr;
	uint8_t *first_row = nullptr;
	uint32_t width = 0;
	uint32_t height = 0;
	int32_t stride = 0;
};

// Values of the line cap, line join and inner join fields.
enum LineCap : int32_t { ButtCap = 0, SquareCap = 1, RoundCap = 2 };
enum LineJoin : int32_t { MiterJoin = 0, MiterJoinRevert = 1, RoundJoin = 2, BevelJoin = 3, MiterJoinRound = 4 };
enum InnerJoin : int32_t { InnerBevel = 0, InnerMiter = 1, InnerJag = 2, InnerRound = 3 };

class IPictureRenderer {
public:
	virtual ~IPictureRenderer() = default;

	// The clip box limits PutPixel, BlendPixel, GetPixel, Copy, Blit and the path drawing;
	// Clear, Flip and Compare work on the whole buffer.
	virtual void ResetClip() = 0;
	// Corners in either order, inclusive; intersected with the buffer. An empty intersection
	// leaves nothing drawable until the next ResetClip.
	virtual void SetClipRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
	virtual void Clear(Color c) = 0;
	// (0, 0, 0, 0) outside the clip box.
	virtual Color GetPixel(int32_t x, int32_t y) = 0;
	// Writes every channel as given, no blending.
	virtual void PutPixel(int32_t x, int32_t y, Color c) = 0;
	// Blends c over the pixel by c's alpha.
	virtual void BlendPixel(int32_t x, int32_t y, Color c) = 0;
	virtual void SetFillColor(Color c);
	virtual void SetPenColor(Color c);
	// Draws src through the matrix (destination to source coordinates) into the rectangle
	// with corners (x1, y1) and (x2, y2), second corner exclusive.
	virtual bool Blit(const Picture &src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Matrix3 m,
		PictureFilter filter) = 0;
	// Copies the raw bytes of the source rectangle with inclusive corners (x1, y1) and
	// (x2, y2) so that (x1, y1) lands on (x, y).
	virtual bool Copy(const Picture &src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) = 0;
	virtual void Flip(bool horizontal, bool vertical) = 0;
	// The current path: appended to by these, drawn and emptied by DrawPath.
	virtual void MoveTo(float x, float y) = 0;
	virtual void LineTo(float x, float y) = 0;
	virtual void ClosePolygon() = 0;
	virtual void AddEllipse(float x, float y, float rx, float ry) = 0;
	virtual void AddRoundedRect(float x1, float y1, float x2, float y2, float r) = 0;
	virtual void DrawPath() = 0;
	// Text in the fill colour (the fill mode is not read) from the font engine's current font and
	// size, with the glyph origin (pen on the baseline) at (x, y) rounded to whole pixels. Each
	// call starts the engine's glyph cache of that font anew.
	virtual void DrawGlyph(FontEngine &font, uint32_t code, float x, float y) = 0;
	// The text's glyphs one after the other on one baseline, kerned, up to its end or a zero byte;
	// a line feed is drawn as the font's glyph for it, not as a new line.
	virtual void DrawText(FontEngine &font, const std::string &text, float x, float y) = 0;
	// True when every pixel of this renderer's buffer is within the threshold of the pixel at
	// the same place of other's buffer.
	virtual bool Compare(const IPictureRenderer &other, float threshold) const = 0;

	// The drawing state (fill mode to inner join), without the clip box and the path.
	void CopyDrawingState(const IPictureRenderer &other);

	int32_t fill_mode = 1;       // DrawPath fills only when 1
	PictureColor fill_color;     // also the background Blit samples outside its source
	int32_t pen_mode = 1;        // DrawPath strokes only when 1
	PictureColor pen_color;
	float pen_width = 1.0f;      // full width in pixels
	int32_t line_cap = ButtCap;
	int32_t line_join = MiterJoin;
	int32_t inner_join = InnerMiter;
	PictureBuffer buffer;        // bound by the owning picture, then ResetClip
};

// The renderer of a picture without pixels: draws nothing, reads (0, 0, 0, 0); Blit, Copy
// and Compare answer false.
class NullAGGRenderer final : public IPictureRenderer {
public:
	void ResetClip() override {}
	void SetClipRect(int32_t, int32_t, int32_t, int32_t) override {}
	void Clear(Color) override {}
	Color GetPixel(int32_t, int32_t) override { return {0, 0, 0, 0}; }
	void PutPixel(int32_t, int32_t, Color) override {}
	void BlendPixel(int32_t, int32_t, Color) override {}
	void SetFillColor(Color) override {}
	void SetPenColor(Color) override {}
	bool Blit(const Picture &, int32_t, int32_t, int32_t, int32_t, Matrix3, PictureFilter) override { return false; }
	bool Copy(const Picture &, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
	void Flip(bool, bool) override {}
	void MoveTo(float, float) override {}
	void LineTo(float, float) override {}
	void ClosePolygon() override {}
	void AddEllipse(float, float, float, float) override {}
	void AddRoundedRect(float, float, float, float, float) override {}
	void DrawPath() override {}
	void DrawGlyph(FontEngine &, uint32_t, float, float) override {}
	void DrawText(FontEngine &, const std::string &, float, float) override {}
	bool Compare(const IPictureRenderer &, float) const override { return false; }
};

// A renderer for one of the 23 pixel formats, with no buffer bound (nothing drawable until
// the buffer is bound and ResetClip called); null for None and other values. The caller owns it.
IPictureRenderer *NewPictureRenderer(PictureFormat format);

} // namespace qn
