#pragma once

namespace qn {

// A rectangle of floats given by its start corner (sx, sy) and end corner (ex, ey): viewports
// and clipping rectangles, texture rectangles, text extents.
struct Rect {
	float sx = 0.f;
	float sy = 0.f;
	float ex = 0.f;
	float ey = 0.f;

	constexpr Rect() = default;
	constexpr Rect(float sx_, float sy_, float ex_, float ey_) : sx(sx_), sy(sy_), ex(ex_), ey(ey_) {}

	constexpr float GetWidth() const { return ex - sx; }
	constexpr float GetHeight() const { return ey - sy; }

	constexpr bool operator==(const Rect &o) const { return sx == o.sx && sy == o.sy && ex == o.ex && ey == o.ey; }
	constexpr bool operator!=(const Rect &o) const { return !(*this == o); }
};

} // namespace qn
