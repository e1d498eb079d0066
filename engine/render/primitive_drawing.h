#pragma once

#include "engine/render/render_pass.h"
#include "foundation/matrix4.h"

#include <cstdint>

namespace qn {

class RenderSystem;
struct GpuBuffer;
struct RenderPrimitive;

// One primitive in the draw sort, 16 bytes whose first 12 are the sort key (little-endian, the
// most significant last): the vertex buffer's id, the material's id, the depth key. Ids rather
// than addresses keep the record at 16 bytes; a run of equal primitives still compares the
// objects themselves.
struct SortRecord {
	uint32_t vertex_buffer_id;
	uint32_t material_id;
	uint32_t depth_key;
	uint32_t primitive_index; // into the array being drawn
};
static_assert(sizeof(SortRecord) == 16, "the sort record is 16 bytes");

// One instance in the instance buffer: model and previous model as 4x4 matrices in column
// order, then the picking id's four bytes as a colour.
constexpr uint32_t kInstanceRecordBytes = 144;

// Unsigned order of the key equals the float order of the depth.
uint32_t DepthSortKey(float depth);
// The records of the primitives seen from `view` (the camera's world matrix): depth along its
// view direction from its position, negated for back-to-front lists.
void FillSortRecords(const Matrix4 &view, const RenderPrimitive *primitives, unsigned count, bool back_to_front,
	SortRecord *out);
// A stable sort by the 12 key bytes: byte passes over the depth bytes, then over the id bytes
// within each run of equal depth (a byte that all records share needs no pass); uses both
// arrays and answers the one that holds the result, `a`.
SortRecord *ByteRadixSort(unsigned count, SortRecord *a, SortRecord *b);
// The instance record of a primitive (144 bytes at `out`).
void WriteInstanceRecord(const RenderPrimitive &primitive, uint8_t *out);

// Sorts the primitives by depth, draws each run of two or more with the same vertex buffer and
// material as one instanced draw and the others one by one through the state cache.
void DrawRenderPrimitives(RenderSystem &rs, const RenderPrimitive *primitives, unsigned count,
	const RenderPass &context);
// Draws `instance_count` instances of `first` from the records in `instance_buffer`; nothing
// when the surface has no instanced program for the pass.
void DrawRenderPrimitivesInstanced(RenderSystem &rs, const RenderPass &context, const RenderPrimitive &first,
	unsigned instance_count, GpuBuffer &instance_buffer);
// One primitive through the state cache, unsorted; keeps the cached previous model matrix.
void DrawRenderPrimitive(RenderSystem &rs, const RenderPass &context, const RenderPrimitive &primitive);

} // namespace qn
