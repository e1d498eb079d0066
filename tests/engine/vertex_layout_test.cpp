/*
 * Pins down the vertex layout record byte by byte: how attributes are encoded and packed, when
 * adding one is refused, and what clearing and padding leave behind. The record is one stride byte
 * followed by eight pairs of semantic and format, where semantic 17 ends the list. Adding an
 * attribute fills the next pair and grows the stride, so the order of the calls decides the
 * offsets. Refused calls are checked against the state before them, because they must leave the
 * layout as it was.
 */
#include "engine/renderer/vertex_layout.h"
#include "platform/crash/assert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

enum : uint8_t { vPosition = 0, vNormal = 1, vUV0 = 2, vUV1 = 3, vColor0 = 6, vTangent = 10, vBoneIndex = 12 };

// Returns a copy, so a snapshot taken before a call can be compared with the layout after it.
// Padding cannot disturb the comparison: 1 + 8 * 2 already accounts for all 17 bytes.
std::vector<uint8_t> bytes_of(const qn::VertexLayout &layout) {
	const auto *p = reinterpret_cast<const uint8_t *>(&layout);
	return std::vector<uint8_t>(p, p + sizeof(layout));
}

TEST(VertexLayout, ANewLayoutIsTheSeventeenByteEmptyRecord) {
	const qn::VertexLayout layout;
	EXPECT_EQ(sizeof(layout), 17u);
	EXPECT_EQ(bytes_of(layout),
		(std::vector<uint8_t>{0, 17, 0, 17, 0, 17, 0, 17, 0, 17, 0, 17, 0, 17, 0, 17, 0}));
	EXPECT_EQ(layout.GetAttributeCount(), 0u);
	EXPECT_EQ(layout.FindAttribute(vPosition), nullptr);
}

TEST(VertexLayout, AttributesArePackedInOrderWithEvenSizes) {
	struct Attribute {
		uint8_t semantic, count, type;
		bool normalized;
		// The format packs three things: the low four bits hold the count, the next three the type
		// and the top bit the normalized flag. For one normalized unsigned short that is 0x80 +
		// 0x30 + 1 = 0xB1.
		uint8_t offset, format;
	};
	struct Case {
		const char *name;
		std::vector<Attribute> attributes;
		// The pad is what PadStride() returns, 4 minus the remainder of the stride by 4. A stride
		// of 14 gives 2 and becomes 16; an aligned stride of 20 gives 4 yet stays 20, so the
		// result is not the number of bytes added.
		uint8_t stride, padded_stride, pad;
	};
	const Case cases[] = {
		{"position, normal, colour",
			{{vPosition, 3, qn::VertexFloat, false, 0, 0x63},
				{vNormal, 3, qn::VertexByte, true, 12, 0x83},
				{vColor0, 4, qn::VertexUByte, true, 16, 0x94}},
			20, 20, 4},
		{"position and one short", {{vPosition, 3, qn::VertexFloat, false, 0, 0x63}, {vColor0, 1, qn::VertexUShort, true, 12, 0xB1}},
			14, 16, 2},
		{"three bytes take four", {{vBoneIndex, 3, qn::VertexUByte, false, 0, 0x13}, {vUV0, 2, qn::VertexFloat32, false, 4, 0x72}},
			12, 12, 4},
		{"ints and shorts", {{vTangent, 1, qn::VertexInt, false, 0, 0x41}, {vUV1, 3, qn::VertexShort, true, 4, 0xA3}},
			10, 12, 2},
	};
	for (const Case &c : cases) {
		qn::VertexLayout layout;
		for (const Attribute &a : c.attributes)
			EXPECT_TRUE(layout.AddAttribute(a.semantic, a.count, a.type, a.normalized)) << c.name;
		// Checked before PadStride() further down, which changes the stride in place.
		EXPECT_EQ(layout.stride, c.stride) << c.name;
		EXPECT_EQ(layout.GetAttributeCount(), c.attributes.size()) << c.name;
		for (size_t i = 0; i < c.attributes.size(); ++i) {
			const Attribute &a = c.attributes[i];
			const uint8_t *found = layout.FindAttribute(a.semantic);
			ASSERT_NE(found, nullptr) << c.name;
			// The result points into the layout itself, at the semantic byte, which is why the
			// format can be read as the byte after it.
			EXPECT_EQ(found, &layout.attributes[i].semantic) << c.name;
			EXPECT_EQ(found[0], a.semantic) << c.name;
			EXPECT_EQ(found[1], a.format) << c.name << " attribute " << i;
			// The record stores no offsets, so they follow from the sizes of the attributes ahead.
			// Odd sizes are rounded up to even: three bytes take 4, while a single short stays at
			// 2.
			EXPECT_EQ(layout.GetAttributeOffset(uint8_t(i)), a.offset) << c.name << " attribute " << i;
		}
		EXPECT_EQ(layout.attributes[c.attributes.size()].semantic, 17) << c.name << ": the end of the list";
		EXPECT_EQ(layout.PadStride(), c.pad) << c.name;
		EXPECT_EQ(layout.stride, c.padded_stride) << c.name;
	}
}

TEST(VertexLayout, DuplicatesAndANinthAttributeAreRefused) {
	qn::VertexLayout layout;
	ASSERT_TRUE(layout.AddAttribute(vPosition, 3, qn::VertexFloat, false));
	const auto before = bytes_of(layout);
	// The semantic alone makes a duplicate; the different count does not help.
	EXPECT_FALSE(layout.AddAttribute(vPosition, 2, qn::VertexFloat, false));
	EXPECT_EQ(bytes_of(layout), before);

	for (uint8_t semantic = 1; semantic < 8; ++semantic)
		ASSERT_TRUE(layout.AddAttribute(semantic, 1, qn::VertexFloat, false)) << int(semantic);
	EXPECT_EQ(layout.GetAttributeCount(), 8u);
	EXPECT_EQ(layout.stride, 12 + 7 * 4);
	const auto full = bytes_of(layout);
	EXPECT_FALSE(layout.AddAttribute(16, 1, qn::VertexFloat, false)) << "a new semantic, but no room";
	EXPECT_EQ(bytes_of(layout), full);
	// A full list has no end marker left, and the lookup must still reach the eighth and last
	// pair.
	EXPECT_NE(layout.FindAttribute(7), nullptr);
}

TEST(VertexLayout, ClearEndsTheListButFindStillSeesOldEntries) {
	qn::VertexLayout layout;
	layout.AddAttribute(vPosition, 3, qn::VertexFloat, false);
	layout.AddAttribute(vUV0, 2, qn::VertexFloat, false);
	layout.Clear();
	EXPECT_EQ(layout.stride, 0);
	EXPECT_EQ(layout.GetAttributeCount(), 0u);
	EXPECT_NE(layout.FindAttribute(vUV0), nullptr) << "entries after the end are still looked at";
	// The stale entry does not count as a duplicate, and the new attribute is packed from offset 0
	// again.
	EXPECT_TRUE(layout.AddAttribute(vUV0, 2, qn::VertexFloat, false));
	EXPECT_EQ(layout.stride, 8);
}

// Global because the assertion handler is a plain function pointer and cannot capture a local
// list.
std::vector<std::string> failures;
// Returns instead of aborting, so AddAttribute() goes on after the report and its refusal can be
// tested.
void note_failure(const char *file, int line, const char *function, const char *condition, const char *) {
	failures.push_back(std::string(file) + ":" + std::to_string(line) + " " + function + " " + condition);
}

TEST(VertexLayout, AStrideAbove254IsReportedAndRefused) {
	const qn::AssertionHandler previous = qn::g_assertion_handler;
	// The handler is shared by the whole program, so the previous one is kept and put back at the
	// end.
	qn::g_assertion_handler = &note_failure;
	failures.clear();
	qn::VertexLayout layout;
	// The count field holds up to 15 components: nine floats are 36 bytes, seven of them 252.
	for (uint8_t semantic = 0; semantic < 7; ++semantic)
		ASSERT_TRUE(layout.AddAttribute(semantic, 9, qn::VertexFloat, false)) << int(semantic);
	EXPECT_EQ(layout.stride, 252);
	EXPECT_FALSE(layout.AddAttribute(7, 2, qn::VertexUShort, false)); // 256 would pass 254
	// The text is compared exactly, so moving or rewording that assertion means updating this
	// string.
	EXPECT_EQ(failures, (std::vector<std::string>{"engine/vertex_layout:60 qn::VertexLayout::AddAttribute "
												   "(stride + attr_size) < std::numeric_limits<VertexLayout::Stride>::max()"}));
	EXPECT_EQ(layout.stride, 252) << "the stride does not wrap";
	EXPECT_EQ(layout.GetAttributeCount(), 7u);
	// One byte is rounded up to 2, and 252 + 2 = 254 still lies below the limit of 255.
	EXPECT_TRUE(layout.AddAttribute(7, 1, qn::VertexUByte, false)); // 254 is the largest stride
	EXPECT_EQ(layout.stride, 254);
	EXPECT_EQ(failures.size(), 1u);
	qn::g_assertion_handler = previous;
}

TEST(VertexLayout, TheTwoBuiltLayouts) {
	const qn::VertexLayout &position = qn::GetPositionVertexLayout();
	EXPECT_EQ(position.stride, 12);
	EXPECT_EQ(position.GetAttributeCount(), 1u);
	EXPECT_EQ(position.attributes[0].format, 0x63);
	const qn::VertexLayout &uv = qn::GetPositionUV0VertexLayout();
	EXPECT_EQ(uv.stride, 20);
	ASSERT_NE(uv.FindAttribute(vUV0), nullptr);
	// The UV pair follows three floats, 3 * 4 = 12 bytes, and its own two floats bring the stride
	// to 20.
	EXPECT_EQ(uv.GetAttributeOffset(1), 12);
	EXPECT_EQ(uv.FindAttribute(vUV0)[1], 0x62);
	EXPECT_NE(position, uv);
}

} // namespace
