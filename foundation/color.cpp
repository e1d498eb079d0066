/*
 * Converts between float colours and packed 32-bit integers, one byte per channel; the two layouts
 * differ only in the shifts, and both share the same channel helpers.
 */
#include "foundation/color.h"

namespace qn {

namespace {

// Clamps to [0, 1], scales to 255 and truncates: 1.0 gives 255, 0.5 gives 127.
uint32_t ChannelToByte(float c) {
	// NaN fails both comparisons and therefore ends up as 1.0.
	const float clamped = c < 0.0f ? 0.0f : (c < 1.0f ? c : 1.0f);
	return uint32_t(TruncToInt(clamped * 255.0f)) & 0xFFu;
}

// The mask drops the higher channels, so callers only need to shift.
float ByteToChannel(uint32_t byte) { return float(byte & 0xFFu) / 255.0f; }

} // namespace

Color ColorFromRGBA8(uint32_t p) {
	return {ByteToChannel(p), ByteToChannel(p >> 8), ByteToChannel(p >> 16), ByteToChannel(p >> 24)};
}

uint32_t ColorToRGBA8(const Color &c) {
	return ChannelToByte(c.r) | (ChannelToByte(c.g) << 8) | (ChannelToByte(c.b) << 16) | (ChannelToByte(c.a) << 24);
}

Color ColorFromRGBA32(uint32_t p) {
	return {ByteToChannel(p >> 24), ByteToChannel(p >> 16), ByteToChannel(p >> 8), ByteToChannel(p)};
}

uint32_t ColorToRGBA32(const Color &c) {
	return (ChannelToByte(c.r) << 24) | (ChannelToByte(c.g) << 16) | (ChannelToByte(c.b) << 8) | ChannelToByte(c.a);
}

} // namespace qn
