#pragma once

#include <cstdint>

namespace qn {

// Component types of vertex attributes (bits 4-6 of an attribute's format byte).
enum VertexComponentType : uint8_t {
	VertexByte = 0,    // signed 8-bit
	VertexUByte = 1,   // unsigned 8-bit
	VertexShort = 2,   // signed 16-bit
	VertexUShort = 3,  // unsigned 16-bit
	VertexInt = 4,     // signed 32-bit
	VertexUInt = 5,    // unsigned 32-bit
	VertexFloat = 6,   // 32-bit float
	VertexFloat32 = 7, // 32-bit float, sized and sent like VertexFloat
};

// Size in bytes of one component of that type.
uint8_t GetVertexComponentSize(uint8_t type);

// The interleaved vertices of a vertex buffer: which built-in vertex attributes are present, in
// which order, with how many components of which type. A 17-byte value, copied and compared
// as bytes: the stride, then eight (semantic, format) pairs. A semantic is a built-in vertex
// attribute id (0 vPosition ... 16 vInstancePickingId); 17 ends the list. A format holds the
// component count in bits 0-3, the component type in bits 4-6 and the normalised flag in bit 7.
struct VertexLayout {
	using Stride = uint8_t;

	static constexpr uint8_t MaxAttributes = 8;
	static constexpr uint8_t EndOfList = 17;

	struct Attribute {
		uint8_t semantic = EndOfList;
		uint8_t format = 0;

		uint8_t GetCount() const { return format & 15; }
		uint8_t GetType() const { return (format >> 4) & 7; }
		bool IsNormalized() const { return (format & 128) != 0; }
		// count x type size, plus one when that is odd.
		uint8_t GetSize() const;
	};

	VertexLayout() = default;

	// Stride 0 and no attribute.
	void Clear();
	// Appends an attribute; false (and no change) when the semantic is present already or the
	// layout holds eight attributes.
	bool AddAttribute(uint8_t semantic, uint8_t count, uint8_t type, bool normalized);
	// Raises the stride to the next multiple of 4; answers 4 minus the old stride modulo 4.
	uint8_t PadStride();
	// The two bytes (semantic, format) of the attribute of that semantic among all eight entries,
	// or null.
	const uint8_t *FindAttribute(uint8_t semantic) const;
	uint8_t *FindAttribute(uint8_t semantic);

	// Number of attributes before the end of the list.
	uint8_t GetAttributeCount() const;
	// Byte offset of attribute `index` in a vertex: the sizes of the attributes before it.
	uint8_t GetAttributeOffset(uint8_t index) const;

	bool operator==(const VertexLayout &o) const;
	bool operator!=(const VertexLayout &o) const { return !(*this == o); }

	Stride stride = 0;
	Attribute attributes[MaxAttributes];
};

static_assert(sizeof(VertexLayout) == 17, "a vertex layout is 17 bytes");

// Built at start-up: vPosition (3 floats), stride 12; and vPosition (3 floats) with vUV0
// (2 floats), stride 20.
const VertexLayout &GetPositionVertexLayout();
const VertexLayout &GetPositionUV0VertexLayout();

} // namespace qn
