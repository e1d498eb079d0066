/*
 * Describes an interleaved vertex as a one-byte stride and up to eight attributes of two bytes
 * each. AddAttribute appends at the end marker and grows the stride by the attribute's size, and
 * GetAttributeOffset adds up the same sizes, so both depend on GetSize. PadStride changes the
 * stride alone and leaves no trace in the offsets, so it belongs after the last attribute.
 */
#include "engine/renderer/vertex_layout.h"

#include "platform/crash/assert.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace qn {

namespace {

constexpr uint8_t component_sizes[8] = {1, 1, 2, 2, 4, 4, 4, 4};

VertexLayout MakeLayout(bool with_uv0) {
	VertexLayout layout;
	layout.AddAttribute(0, 3, VertexFloat, false); // vPosition
	if (with_uv0)
		layout.AddAttribute(2, 2, VertexFloat, false); // vUV0
	return layout;
}

} // namespace

// The mask keeps the index inside the eight-entry table; VertexFloat, 6, gives 4.
uint8_t GetVertexComponentSize(uint8_t type) { return component_sizes[type & 7]; }

uint8_t VertexLayout::Attribute::GetSize() const {
	const uint8_t size = uint8_t(GetVertexComponentSize(GetType()) * GetCount());
	// Three unsigned bytes take 3 + 1 = 4 bytes, while three floats stay at 12.
	return uint8_t(size + (size & 1));
}

void VertexLayout::Clear() {
	stride = 0;
	attributes[0].semantic = EndOfList;
}

bool VertexLayout::AddAttribute(uint8_t semantic, uint8_t count, uint8_t type, bool normalized) {
	uint8_t i = 0;
	for (; i < MaxAttributes && attributes[i].semantic != EndOfList; ++i)
		if (attributes[i].semantic == semantic)
			return false;
	if (i == MaxAttributes)
		return false;

	Attribute attribute;
	attribute.semantic = semantic;
	// Each field is masked to its own bits: three plain floats give 0x60 | 3 = 0x63.
	attribute.format = uint8_t(((type << 4) & 0x70) | (count & 15) | (normalized ? 128 : 0));
	const uint32_t attr_size = attribute.GetSize();
	// The limit itself is refused too, so the largest stride reached here is 254.
	if (stride + attr_size >= std::numeric_limits<Stride>::max()) {
		g_assertion_handler("engine/vertex_layout", 60, "qn::VertexLayout::AddAttribute",
			"(stride + attr_size) < std::numeric_limits<VertexLayout::Stride>::max()", nullptr);
		// The stride must not wrap: the attribute is refused and the layout stays as it was.
		return false;
	}
	// A full layout has no end marker, which is why the scans also stop at MaxAttributes.
	if (i + 1 < MaxAttributes)
		attributes[i + 1].semantic = EndOfList;
	attributes[i] = attribute;
	stride = Stride(stride + attr_size);
	return true;
}

uint8_t VertexLayout::PadStride() {
	// A stride of 14 gives 2 and becomes 16; a stride of 12 gives 4 and stays.
	const uint8_t pad = uint8_t(4 - stride % 4);
	if (pad != 4)
		stride = Stride(stride + pad);
	return pad;
}

const uint8_t *VertexLayout::FindAttribute(uint8_t semantic) const {
	for (const Attribute &attribute : attributes)
		if (attribute.semantic == semantic)
			return &attribute.semantic;
	return nullptr;
}

uint8_t *VertexLayout::FindAttribute(uint8_t semantic) {
	return const_cast<uint8_t *>(static_cast<const VertexLayout &>(*this).FindAttribute(semantic));
}

uint8_t VertexLayout::GetAttributeCount() const {
	uint8_t count = 0;
	while (count < MaxAttributes && attributes[count].semantic != EndOfList)
		++count;
	return count;
}

uint8_t VertexLayout::GetAttributeOffset(uint8_t index) const {
	uint32_t offset = 0;
	for (uint8_t i = 0; i < index && i < MaxAttributes && attributes[i].semantic != EndOfList; ++i)
		offset += attributes[i].GetSize();
	return uint8_t(offset);
}

bool VertexLayout::operator==(const VertexLayout &o) const { return std::memcmp(this, &o, sizeof(VertexLayout)) == 0; }

const VertexLayout &GetPositionVertexLayout() {
	// Built on the first call, so static initialisers elsewhere can use it whatever their order.
	static const VertexLayout layout = MakeLayout(false);
	return layout;
}

const VertexLayout &GetPositionUV0VertexLayout() {
	static const VertexLayout layout = MakeLayout(true);
	return layout;
}

namespace {

// Both layouts are built during static initialisation.
[[maybe_unused]] const bool layouts_built = (GetPositionVertexLayout(), GetPositionUV0VertexLayout(), true);

} // namespace

} // namespace qn
