#pragma once

// Pictures: the engine's CPU images. A block of pixels of one pixel format, row 0 first, no
// padding between rows, with the renderer that draws into it.

#include "picture/picture_format.h"
#include "picture/picture_renderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Picture {
public:
	// An empty picture: no pixels, format None.
	Picture();
	// AllocAs, then width x height x bytes per pixel bytes copied from data unless it is null.
	Picture(uint16_t width, uint16_t height, PictureFormat format, const void *data = nullptr);
	Picture(const Picture &other);
	// Same size, format, bytes and drawing state as other (not its clip box or path).
	Picture &operator=(const Picture &other);
	~Picture();

	// Sets size and format. Unchanged values change nothing; otherwise the bytes are resized
	// (kept as they are, added bytes zero) and a new renderer with the default drawing state
	// is bound to them. Always true.
	bool AllocAs(uint16_t width, uint16_t height, PictureFormat format);
	// Back to the empty picture; the byte vector keeps its capacity.
	void Reset();

	uint16_t GetWidth() const { return width; }
	uint16_t GetHeight() const { return height; }
	PictureFormat GetFormat() const { return format; }
	int GetStride() const { return width * GetBytesPerPixel(format); }
	uint8_t *GetData() { return data.data(); }
	const uint8_t *GetData() const { return data.data(); }
	size_t GetDataSize() const { return data.size(); }
	IPictureRenderer &GetRenderer() const { return *renderer; }
	// Unchecked: the caller keeps x below the width and y below the height.
	uint8_t *GetPixelAddress(uint16_t x, uint16_t y) {
		return data.data() + (size_t(y) * width + x) * size_t(GetBytesPerPixel(format));
	}
	const uint8_t *GetPixelAddress(uint16_t x, uint16_t y) const {
		return data.data() + (size_t(y) * width + x) * size_t(GetBytesPerPixel(format));
	}

	// Rewrites the bytes in another format. False, picture unchanged, for a pair without a
	// conversion and for None.
	bool Convert(PictureFormat format);
	// The picture becomes the rectangle (x1, y1)-(x2, y2), second corner exclusive; what lies
	// outside the old picture is opaque black. False, picture unchanged, when a size would be
	// negative or above 65535.
	bool Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
	// Moves the edges: the result covers the old rows top to height + bottom and the old
	// columns left to width + right. Same refusals as Crop.
	bool Reframe(int32_t top, int32_t bottom, int32_t left, int32_t right);
	// Resamples to the new size through Blit. False, picture unchanged, for the formats Blit
	// cannot draw.
	bool Resize(uint16_t width, uint16_t height, PictureFilter filter);

	void ResetClip() { renderer->ResetClip(); }
	void SetClipRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) { renderer->SetClipRect(x1, y1, x2, y2); }
	void Clear(Color c) { renderer->Clear(c); }
	Color GetPixel(uint16_t x, uint16_t y) const { return renderer->GetPixel(x, y); }
	void PutPixel(uint16_t x, uint16_t y, Color c) { renderer->PutPixel(x, y, c); }
	void BlendPixel(uint16_t x, uint16_t y, Color c) { renderer->BlendPixel(x, y, c); }
	void SetFillColor(Color c) { renderer->SetFillColor(c); }
	void SetPenColor(Color c) { renderer->SetPenColor(c); }
	void SetFillMode(int32_t mode) { renderer->fill_mode = mode; }
	void SetPenMode(int32_t mode) { renderer->pen_mode = mode; }
	void SetPenWidth(float width_) { renderer->pen_width = width_; }
	void SetLineCap(int32_t cap) { renderer->line_cap = cap; }
	void SetLineJoin(int32_t join) { renderer->line_join = join; }
	void SetInnerJoin(int32_t join) { renderer->inner_join = join; }

	bool Copy(const Picture &src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) {
		return renderer->Copy(src, x1, y1, x2, y2, x, y);
	}
	// The matrix maps destination pixel positions to source positions.
	bool Blit(const Picture &src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Matrix3 &m, PictureFilter filter) {
		return renderer->Blit(src, x1, y1, x2, y2, m, filter);
	}
	// Scales the source rectangle onto the destination rectangle; reversed corners mirror.
	bool Blit(const Picture &src, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t dx1, int32_t dy1,
		int32_t dx2, int32_t dy2, PictureFilter filter);
	// Copies the source rectangle to (dx, dy) without scaling.
	bool Blit(const Picture &src, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t dx, int32_t dy);
	void Flip(bool horizontal, bool vertical) { renderer->Flip(horizontal, vertical); }
	// False when the sizes or formats differ, else the renderers' comparison.
	bool Compare(const Picture &other, float threshold) const;

	void MoveTo(float x, float y) { renderer->MoveTo(x, y); }
	void LineTo(float x, float y) { renderer->LineTo(x, y); }
	void ClosePolygon() { renderer->ClosePolygon(); }
	void AddEllipse(float x, float y, float rx, float ry) { renderer->AddEllipse(x, y, rx, ry); }
	void AddCircle(float x, float y, float r) { renderer->AddEllipse(x, y, r, r); }
	void AddRoundedRect(float x1, float y1, float x2, float y2, float r) { renderer->AddRoundedRect(x1, y1, x2, y2, r); }
	void DrawPath() { renderer->DrawPath(); }
	// Each shortcut first draws a path the caller left pending, then its shape alone.
	void DrawLine(float x1, float y1, float x2, float y2);
	void DrawRect(float x1, float y1, float x2, float y2);
	void DrawRoundedRect(float x1, float y1, float x2, float y2, float r);
	void DrawEllipse(float x, float y, float rx, float ry);
	void DrawGlyph(FontEngine &font, uint32_t code, float x, float y) { renderer->DrawGlyph(font, code, x, y); }
	void DrawText(FontEngine &font, const std::string &text, float x, float y) { renderer->DrawText(font, text, x, y); }

	std::unique_ptr<IPictureRenderer> renderer; // never null
	std::vector<uint8_t> data;                  // width x height x bytes per pixel
	uint16_t width = 0;
	uint16_t height = 0;
	PictureFormat format = PictureFormat::None;

private:
	void bind_renderer();
	bool take_rectangle(int64_t x, int64_t y, int64_t new_width, int64_t new_height);
};

} // namespace qn
