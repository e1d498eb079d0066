#include "engine/render/primitive_drawing.h"

#include "engine/render/render_material.h"
#include "engine/render/render_primitive.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/renderer/renderer.h"
#include "foundation/format.h"
#include "foundation/profiler.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace qn {

uint32_t DepthSortKey(float depth) {
	uint32_t bits;
	std::memcpy(&bits, &depth, 4);
	if (bits & 0x80000000u)
		return 0x7fffffffu - (bits & 0x7fffffffu);
	return bits | 0x80000000u;
}

void FillSortRecords(const Matrix4 &view, const RenderPrimitive *primitives, unsigned count, bool back_to_front,
	SortRecord *out) {
	Vector3 direction = view.GetColumn(2);
	const float length = direction.Len();
	if (length != 0.f)
		direction = direction * (1.f / length);
	const Vector3 eye = view.GetTranslation();
	for (unsigned i = 0; i < count; ++i) {
		const RenderPrimitive &p = primitives[i];
		const Vector3 offset = p.model.GetTranslation() - eye;
		float depth = offset.x * direction.x + offset.y * direction.y + offset.z * direction.z;
		if (back_to_front)
			depth = -depth;
		out[i].vertex_buffer_id = p.vertex_buffer ? p.vertex_buffer->id : 0;
		out[i].material_id = p.material ? p.material->id : 0;
		out[i].depth_key = DepthSortKey(depth);
		out[i].primitive_index = i;
	}
}

namespace {

// Stable least-significant-byte-first passes over key bytes [First, Last) of the records, the
// result in `a` (`b` is scratch of the same size). All the bytes are counted in one sweep; a byte
// that every record shares leaves the order as it is and gets no pass.
template <unsigned First, unsigned Last> void byte_passes(unsigned count, SortRecord *a, SortRecord *b) {
	constexpr unsigned kBytes = Last - First;
	uint32_t histograms[kBytes][256] = {};
	for (unsigned i = 0; i < count; ++i) {
		const auto *bytes = reinterpret_cast<const uint8_t *>(&a[i]) + First;
		for (unsigned k = 0; k < kBytes; ++k)
			++histograms[k][bytes[k]];
	}
	SortRecord *source = a;
	SortRecord *destination = b;
	for (unsigned k = 0; k < kBytes; ++k) {
		uint32_t *offsets = histograms[k];
		const uint8_t first_byte = reinterpret_cast<const uint8_t *>(&a[0])[First + k];
		if (offsets[first_byte] == count)
			continue;
		uint32_t running = 0;
		for (unsigned v = 0; v < 256; ++v) {
			const uint32_t n = offsets[v];
			offsets[v] = running;
			running += n;
		}
		for (unsigned i = 0; i < count; ++i) {
			const uint8_t byte = reinterpret_cast<const uint8_t *>(&source[i])[First + k];
			destination[offsets[byte]++] = source[i];
		}
		std::swap(source, destination);
	}
	if (source != a)
		std::memcpy(a, source, sizeof(SortRecord) * count);
}

// Stable least-significant-first passes over the depth keys in digits of 11, 11 and 10 bits, the
// result in `a` (`b` is scratch of the same size): three passes over the records where bytes take
// four. Their counts are larger than the records of a short list, which the byte passes sort.
void depth_digit_passes(unsigned count, SortRecord *a, SortRecord *b) {
	constexpr unsigned kShifts[3] = {0, 11, 22};
	constexpr uint32_t kMasks[3] = {0x7ff, 0x7ff, 0x3ff};
	static thread_local uint32_t histograms[3][2048];
	std::memset(histograms, 0, sizeof(histograms));
	for (unsigned i = 0; i < count; ++i) {
		const uint32_t key = a[i].depth_key;
		++histograms[0][key & 0x7ff];
		++histograms[1][(key >> 11) & 0x7ff];
		++histograms[2][key >> 22];
	}
	SortRecord *source = a;
	SortRecord *destination = b;
	for (unsigned k = 0; k < 3; ++k) {
		uint32_t *offsets = histograms[k];
		const unsigned shift = kShifts[k];
		const uint32_t mask = kMasks[k];
		if (offsets[(a[0].depth_key >> shift) & mask] == count)
			continue;
		uint32_t running = 0;
		for (unsigned v = 0; v <= mask; ++v) {
			const uint32_t n = offsets[v];
			offsets[v] = running;
			running += n;
		}
		for (unsigned i = 0; i < count; ++i)
			destination[offsets[(source[i].depth_key >> shift) & mask]++] = source[i];
		std::swap(source, destination);
	}
	if (source != a)
		std::memcpy(a, source, sizeof(SortRecord) * count);
}

// From this many records on, the depth keys are sorted in three wider digits.
constexpr unsigned kDigitSortMinimum = 4096;

// The order of records of equal depth: material, then vertex buffer.
bool ties_before(const SortRecord &x, const SortRecord &y) {
	return x.material_id != y.material_id ? x.material_id < y.material_id : x.vertex_buffer_id < y.vertex_buffer_id;
}

} // namespace

SortRecord *ByteRadixSort(unsigned count, SortRecord *a, SortRecord *b) {
	if (count < 2)
		return a;
	// Depths rarely repeat, so the records are first ordered by the depth key alone (the four
	// most significant bytes), and only runs of equal depth are then ordered by the id bytes.
	// Both steps are stable: the result is the stable order by all twelve bytes, in about half
	// the passes.
	if (count >= kDigitSortMinimum)
		depth_digit_passes(count, a, b);
	else
		byte_passes<8, 12>(count, a, b);
	for (unsigned start = 0; start < count;) {
		unsigned end = start + 1;
		while (end < count && a[end].depth_key == a[start].depth_key)
			++end;
		const unsigned run = end - start;
		if (run > 96) {
			byte_passes<0, 8>(run, a + start, b + start);
		} else {
			for (unsigned i = start + 1; i < end; ++i) {
				const SortRecord record = a[i];
				unsigned j = i;
				for (; j > start && ties_before(record, a[j - 1]); --j)
					a[j] = a[j - 1];
				a[j] = record;
			}
		}
		start = end;
	}
	return a;
}

void WriteInstanceRecord(const RenderPrimitive &primitive, uint8_t *out) {
	float values[36];
	const auto write_matrix = [](const Matrix4 &m, float *to) {
		for (int j = 0; j < 4; ++j) {
			for (int i = 0; i < 3; ++i)
				to[j * 4 + i] = m.m[i][j];
			to[j * 4 + 3] = j == 3 ? 1.f : 0.f;
		}
	};
	write_matrix(primitive.model, values);
	write_matrix(primitive.previous_model, values + 16);
	for (int i = 0; i < 4; ++i)
		values[32 + i] = float((primitive.picking_id >> (8 * i)) & 0xff) / 255.f;
	std::memcpy(out, values, sizeof(values));
}

namespace {

// How many sort records ahead of the drawing the primitives are fetched.
constexpr unsigned kPrefetchDistance = 4;

void prefetch_primitive(const RenderPrimitive &primitive) {
	const char *bytes = reinterpret_cast<const char *>(&primitive);
	for (size_t offset = 0; offset < sizeof(RenderPrimitive); offset += 64)
		__builtin_prefetch(bytes + offset);
}

// The sort records of the largest list drawn on this thread so far. A frame draws several lists,
// each of which would otherwise allocate two arrays and fault their pages in again; a list drawn
// while another is being drawn on the same thread takes arrays of its own.
struct SortBuffers {
	std::unique_ptr<SortRecord[]> first, second;
	unsigned capacity = 0;
	bool in_use = false;
};
thread_local SortBuffers t_sort_buffers;

const SurfaceShader *surface_of(const RenderPrimitive &primitive) {
	return primitive.material ? primitive.material->surface_shader.get() : nullptr;
}

const std::shared_ptr<GpuShader> *program_of(const RenderPrimitive &primitive, RenderPass::Pass pass,
	bool instanced) {
	const SurfaceShader *surface = surface_of(primitive);
	if (!surface)
		return nullptr;
	const std::shared_ptr<GpuShader> &program = surface->GetProgram(pass, instanced);
	return program ? &program : nullptr;
}

// The states every draw of the primitive shares, whether single or instanced.
void set_draw_states(RenderStateCache &cache, const RenderPass &context, const RenderPrimitive &primitive,
	const std::shared_ptr<GpuShader> &program) {
	using D = RenderStateCache;
	if (BorrowIfDifferent(cache.shader, cache.shader_owner, program))
		cache.dirty |= D::DirtyShader;
	if (BorrowIfDifferent(cache.material, cache.material_owner, primitive.material))
		cache.dirty |= D::DirtyMaterial;
	const int32_t flags = surface_of(primitive)->GetSurfaceFlags();
	if (cache.surface_flags != flags) {
		cache.surface_flags = flags;
		cache.dirty |= D::DirtySurfaceFlags;
	}
	if (BorrowIfDifferent(cache.index_buffer, cache.index_buffer_owner, primitive.index_buffer))
		cache.dirty |= D::DirtyIndexBuffer;
	if (BorrowIfDifferent(cache.vertex_buffer, cache.vertex_buffer_owner, primitive.vertex_buffer))
		cache.dirty |= D::DirtyVertexBuffer;
	if (std::memcmp(&cache.vertex_layout, &primitive.vertex_layout, sizeof(VertexLayout)) != 0) {
		cache.vertex_layout = primitive.vertex_layout;
		cache.dirty |= D::DirtyVertexLayout;
	}
	if (SetIfDifferent(cache.skeleton, primitive.skeleton))
		cache.dirty |= D::DirtySkeleton;
	if (SetIfDifferent(cache.bone_palette, primitive.bone_palette))
		cache.dirty |= D::DirtySkeleton;
	if (cache.sequence != context.sequence) {
		cache.sequence = context.sequence;
		cache.dirty |= D::DirtySequence;
	}
	if (SetIfDifferent(cache.light, context.light))
		cache.dirty |= D::DirtyLight;
}

void draw_single(RenderSystem &rs, const RenderPass &context, const RenderPrimitive &primitive,
	const std::shared_ptr<GpuShader> &program, bool set_previous_model) {
	RenderStateCache &cache = rs.state_cache;
	set_draw_states(cache, context, primitive, program);
	// Matrices are compared by their bytes: a few wide compares instead of twelve float ones,
	// and a matrix that differs only in the sign of a zero is merely sent again.
	if (std::memcmp(&cache.model, &primitive.model, sizeof(Matrix4)) != 0) {
		cache.model = primitive.model;
		cache.dirty |= RenderStateCache::DirtyModel;
	}
	if (set_previous_model && std::memcmp(&cache.previous_model, &primitive.previous_model, sizeof(Matrix4)) != 0) {
		cache.previous_model = primitive.previous_model;
		cache.dirty |= RenderStateCache::DirtyPreviousModel;
	}
	if (cache.picking_id != primitive.picking_id) {
		cache.picking_id = primitive.picking_id;
		cache.dirty |= RenderStateCache::DirtyPickingId;
	}
	if (cache.Commit(rs))
		rs.renderer->DrawElements(primitive.primitive_type, primitive.index_count, primitive.index_type, 0);
}

void draw_instanced(RenderSystem &rs, const RenderPass &context, const RenderPrimitive &first,
	unsigned instance_count, GpuBuffer &instance_buffer) {
	const std::shared_ptr<GpuShader> *program = program_of(first, context.pass, true);
	if (!program)
		return;
	RenderStateCache &cache = rs.state_cache;
	set_draw_states(cache, context, first, *program);
	if (cache.Commit(rs))
		rs.renderer->DrawElementsInstanced(instance_count, instance_buffer, first.primitive_type, first.index_count,
			first.index_type);
}

} // namespace

void DrawRenderPrimitivesInstanced(RenderSystem &rs, const RenderPass &context, const RenderPrimitive &first,
	unsigned instance_count, GpuBuffer &instance_buffer) {
	draw_instanced(rs, context, first, instance_count, instance_buffer);
	rs.state_cache.Settle();
}

void DrawRenderPrimitive(RenderSystem &rs, const RenderPass &context, const RenderPrimitive &primitive) {
	if (const std::shared_ptr<GpuShader> *program = program_of(primitive, context.pass, false))
		draw_single(rs, context, primitive, *program, false);
	rs.state_cache.Settle();
}

void DrawRenderPrimitives(RenderSystem &rs, const RenderPrimitive *primitives, unsigned count,
	const RenderPass &context) {
	// The sections are opened, and their names and details built, only while a profiler records.
	const bool profiled = g_profiler != nullptr;
	std::optional<ProfileSection> section;
	if (profiled)
		section.emplace("RenderSystem.DrawRenderPrimitives",
			format("Render %1 primitive(s) in pass %2").arg(uint32_t(count)).arg(GetRenderPassDisplayName(context)));
	rs.state_cache.Reset();
	const std::shared_ptr<Renderer> renderer = rs.renderer;
	if (!renderer)
		return;
	rs.state_cache.BeginList();

	// Every record is written by the fill before it is read: the arrays are left uninitialised.
	SortBuffers own_buffers;
	SortBuffers &buffers = t_sort_buffers.in_use ? own_buffers : t_sort_buffers;
	buffers.in_use = true;
	SortRecord *sorted = nullptr;
	{
		std::optional<ProfileSection> sort_section;
		if (profiled)
			sort_section.emplace("RenderSystem.DrawRenderPrimitives.SortPrimitives");
		if (buffers.capacity < count) {
			std::optional<ProfileSection> alloc_section;
			if (profiled)
				alloc_section.emplace("RenderSystem.DrawRenderPrimitives.SortPrimitives.AllocSortBuffers");
			buffers.first.reset(new SortRecord[count]);
			buffers.second.reset(new SortRecord[count]);
			buffers.capacity = count;
		}
		FillSortRecords(renderer->view_matrix, primitives, count, context.sequence == RenderPass::Transparent,
			buffers.first.get());
		std::optional<ProfileSection> byte_section;
		if (profiled)
			byte_section.emplace("RenderSystem.DrawRenderPrimitives.SortPrimitives.ByteSort",
				format("Sort %1 primitive(s)").arg(uint32_t(count)));
		sorted = ByteRadixSort(count, buffers.first.get(), buffers.second.get());
	}

	std::vector<uint8_t> scratch;
	for (unsigned start = 0; start < count;) {
		const RenderPrimitive &lead = primitives[sorted[start].primitive_index];
		unsigned end = start + 1;
		while (end < count) {
			// Different ids are different objects, and the ids sit in the sorted records already
			// in cache; only equal ids are confirmed on the primitives themselves (an id may
			// come back after its object died).
			if (sorted[end].vertex_buffer_id != sorted[start].vertex_buffer_id ||
				sorted[end].material_id != sorted[start].material_id)
				break;
			const RenderPrimitive &next = primitives[sorted[end].primitive_index];
			if (next.vertex_buffer != lead.vertex_buffer || next.material != lead.material)
				break;
			// One instanced draw takes one skeleton: skinned primitives of different poses
			// cannot share it.
			if (next.skeleton != lead.skeleton)
				break;
			++end;
		}
		// Depth order visits the primitives at random: ask for the ones a few runs ahead while
		// this one is drawn.
		for (unsigned i = start + kPrefetchDistance; i < end + kPrefetchDistance && i < count; ++i)
			prefetch_primitive(primitives[sorted[i].primitive_index]);
		const unsigned run = end - start;
		const std::shared_ptr<GpuShader> *instanced = run >= 2 ? program_of(lead, context.pass, true) : nullptr;
		if (instanced) {
			const uint32_t needed = run * kInstanceRecordBytes;
			if (!rs.instance_buffer)
				rs.instance_buffer = renderer->NewBuffer();
			if (renderer->GetBufferSize(*rs.instance_buffer) < needed)
				renderer->CreateBuffer(*rs.instance_buffer, nullptr, needed, VertexBuffer, BufferDynamic);
			if (scratch.size() < needed)
				scratch.resize(needed);
			for (unsigned i = 0; i < run; ++i)
				WriteInstanceRecord(primitives[sorted[start + i].primitive_index],
					scratch.data() + size_t(i) * kInstanceRecordBytes);
			renderer->UpdateBuffer(*rs.instance_buffer, scratch.data(), 0, needed);
			draw_instanced(rs, context, lead, run, *rs.instance_buffer);
			rs.stats.instanced_batch_size += run;
			rs.stats.instanced_batch_count += 1;
		} else {
			// A run whose surface has no instanced program (terrain surfaces have none) is drawn
			// one primitive at a time through the plain program rather than not at all.
			for (unsigned i = start; i < end; ++i) {
				const RenderPrimitive &primitive = primitives[sorted[i].primitive_index];
				if (const std::shared_ptr<GpuShader> *plain = program_of(primitive, context.pass, false))
					draw_single(rs, context, primitive, *plain, true);
			}
		}
		rs.stats.triangles_drawn += run * (lead.index_count / 3);
		start = end;
	}
	rs.state_cache.Settle();
	rs.state_cache.EndList();
	buffers.in_use = false;
	rs.stats.primitives_drawn += count;
}

} // namespace qn
