/*
 * Gathers primitives from several threads into batches and replays them through the render system.
 * A primitive call locks the shared State, asks Join for a batch that matches its kind, render
 * state and resource, and appends its vertices or record. Drawing walks the batches from first to
 * last, sets up the renderer from the values stored in the batch and lets the batch draw itself.
 * Clearing empties the batches and puts some aside for reuse. The posted forms run the same State
 * methods from a task that owns a share of the State, so one mutex orders queueing, drawing and
 * clearing.
 */
#include "engine/render/simple_graphic_engine.h"

#include "engine/render/primitive_drawing.h"
#include "engine/render/raster_font.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_pass.h"
#include "engine/render/render_primitive.h"
#include "engine/render/render_system.h"
#include "engine/renderer/renderer.h"
#include "foundation/future_call_task.h"

#include <type_traits>

namespace qn {

namespace {

// Bits of depth_flags; the header's default of 3 is both of them set, as the State starts out.
constexpr uint8_t kDepthWrite = 1;
constexpr uint8_t kDepthTest = 2;

// Vertices and indices reserved by a new batch: most batches hold a handful of primitives.
constexpr size_t kSmallReserve = 4;
constexpr size_t kQuadIndexReserve = 16;

// Batches a Clear keeps per kind for the batches made after it: an engine drawn and cleared
// every frame then fills the same memory again instead of faulting fresh pages in.
constexpr size_t kSparesPerKind = 4;

} // namespace

// Everything the engine holds, shared with the draw and clear tasks it posts: a task that runs
// after its engine was destroyed still finds the batches it was asked to draw.
struct SimpleGraphicEngine::State {
	// Guards the fields below. The engine's public methods and the posted tasks take it before
	// they touch them; DrawLocked, ClearLocked, Join and MakeBatch take no lock and rely on the
	// caller's.
	mutable std::mutex mutex;
	int blend_mode = 0;
	int culling_mode = 1;
	uint8_t depth_flags = kDepthWrite | kDepthTest;
	// Null or the last element of `batches`. New primitives can join no other batch, which keeps
	// the submission order: a line, a triangle and another line make three batches, not two.
	Batch *current = nullptr;
	int current_kind = KindNone;
	std::vector<std::unique_ptr<Batch>> batches;
	bool text_snapping = true;
	std::vector<std::unique_ptr<Batch>> spares[KindGeometry + 1];
	// The current batch while it is a line batch that the next line may join as long as it is not
	// full: null after any change of state, another kind of batch or Clear. Lines, by far the most
	// numerous primitive, then skip the comparisons of joining.
	LineBatch *open_line = nullptr;

	// An empty batch of the kind: a spare one, emptied, or a new one.
	template <typename B> std::unique_ptr<B> MakeBatch(int kind) {
		std::vector<std::unique_ptr<Batch>> &kept = spares[kind];
		if (kept.empty()) {
			auto batch = std::make_unique<B>();
			batch->kind = kind;
			return batch;
		}
		// The cast holds because ClearLocked files a batch under its own `kind`. A spare comes
		// back with its old render state, which Join overwrites, and with its vectors empty but
		// their capacity kept.
		std::unique_ptr<B> batch(static_cast<B *>(kept.back().release()));
		kept.pop_back();
		return batch;
	}

	// The current batch when it is of `kind`, drawn under the current state, not full and, by
	// `same`, holding the same resource; otherwise a new batch that becomes the current one.
	template <typename B, typename Same> B &Join(int kind, Same &&same) {
		// The kind is compared first, since the casts to B further on are valid just for a batch
		// of that kind. Changing a mode and setting it back before the next primitive still joins,
		// because values are compared.
		if (current && current_kind == kind && current->blend_mode == blend_mode &&
			current->culling_mode == culling_mode &&
			(current->depth_flags & (kDepthWrite | kDepthTest)) == (depth_flags & (kDepthWrite | kDepthTest)) &&
			!static_cast<const B &>(*current).B::IsFull() && same(static_cast<const B &>(*current))) {
			// Reopens the line batch after a setter closed it without a real change:
			// SetBlendMode(0) in mode 0 nulls open_line, the next line comes here, finds that its
			// batch still fits and restores the shortcut.
			if constexpr (std::is_same_v<B, LineBatch>)
				open_line = static_cast<LineBatch *>(current);
			return static_cast<B &>(*current);
		}
		std::unique_ptr<B> batch = MakeBatch<B>(kind);
		batch->blend_mode = blend_mode;
		batch->culling_mode = culling_mode;
		batch->depth_flags = depth_flags;
		B &joined = *batch;
		batches.push_back(std::move(batch));
		current = &joined;
		current_kind = kind;
		if constexpr (std::is_same_v<B, LineBatch>)
			open_line = &joined;
		else
			open_line = nullptr;
		return joined;
	}
	template <typename B> B &Join(int kind) {
		return Join<B>(kind, [](const B &) { return true; });
	}
	// Kept out of Line, so that the common case, a line joining the open batch, saves no
	// registers for it.
	[[gnu::noinline]] LineBatch &JoinLine() { return Join<LineBatch>(KindLine); }

	// Both with the mutex held.
	void DrawLocked(RenderSystem &render_system);
	// The pointers go first, as the batches they point to are about to be emptied or deleted. With
	// no spares kept yet, clearing six line batches stores four and leaves the other two for
	// batches.clear() to delete; the moved entries are null by then.
	void ClearLocked() {
		open_line = nullptr;
		current = nullptr;
		current_kind = KindNone;
		for (std::unique_ptr<Batch> &batch : batches)
			if (spares[batch->kind].size() < kSparesPerKind) {
				Empty(*batch);
				spares[batch->kind].push_back(std::move(batch));
			}
		batches.clear();
	}
	// Drops a batch's primitives and the resources they hold, keeping its memory.
	static void Empty(Batch &batch) {
		// clear() keeps a vector's capacity, which is what makes a spare worth keeping. Texture,
		// geometry and font pointers are released, so a spare holds no resource alive.
		switch (batch.kind) {
		case KindLine: {
			auto &b = static_cast<LineBatch &>(batch);
			b.positions.clear();
			b.colors.clear();
			break;
		}
		case KindTriangle: {
			auto &b = static_cast<TriangleBatch &>(batch);
			b.positions.clear();
			b.colors.clear();
			break;
		}
		case KindText:
			static_cast<TextBatch &>(batch).records.clear();
			break;
		case KindQuad: {
			auto &b = static_cast<QuadBatch &>(batch);
			b.texture.reset();
			b.indices.clear();
			b.positions.clear();
			b.uvs.clear();
			b.colors.clear();
			break;
		}
		default: {
			auto &b = static_cast<GeometryBatch &>(batch);
			b.geometry.reset();
			b.matrices.clear();
			break;
		}
		}
	}

	// The mutex is held until the last batch is drawn, so threads that queue primitives wait
	// meanwhile. It is not recursive: nothing called by a batch's Draw may queue into, draw or
	// clear this same engine. With `then_clear` the batches go even when DrawLocked returned early
	// for want of a renderer.
	void Draw(RenderSystem &render_system, bool then_clear) {
		const std::lock_guard<std::mutex> lock(mutex);
		DrawLocked(render_system);
		if (then_clear)
			ClearLocked();
	}
	void Clear() {
		const std::lock_guard<std::mutex> lock(mutex);
		ClearLocked();
	}
};

// Batches.

SimpleGraphicEngine::LineBatch::LineBatch() {
	positions.reserve(kSmallReserve);
	colors.reserve(kSmallReserve);
}

void SimpleGraphicEngine::LineBatch::Draw(RenderSystem &render_system, Renderer &) {
	render_system.DrawLines(unsigned(positions.size() / 2), positions.data(), colors.data(), nullptr, nullptr,
		nullptr, 0);
}

SimpleGraphicEngine::TriangleBatch::TriangleBatch() {
	positions.reserve(kSmallReserve);
	colors.reserve(kSmallReserve);
}

void SimpleGraphicEngine::TriangleBatch::Draw(RenderSystem &render_system, Renderer &) {
	render_system.DrawTriangles(unsigned(positions.size() / 3), positions.data(), colors.data(), nullptr, nullptr,
		nullptr, 0);
}

SimpleGraphicEngine::TextBatch::TextBatch() { records.reserve(kSmallReserve); }

void SimpleGraphicEngine::TextBatch::Draw(RenderSystem &render_system, Renderer &) {
	for (const Record &record : records)
		if (record.font)
			record.font->Write(render_system, record.text, record.world, record.color, record.size, snap,
				record.face_camera);
	// The glyphs gathered in the quad batcher must go out now, while this batch's blend, cull and
	// depth settings are in force; left there, they would be drawn under a later batch's.
	render_system.quad_batcher.Flush(render_system);
}

SimpleGraphicEngine::QuadBatch::QuadBatch() {
	indices.reserve(kQuadIndexReserve);
	positions.reserve(kSmallReserve);
	uvs.reserve(kSmallReserve);
	colors.reserve(kSmallReserve);
}

void SimpleGraphicEngine::QuadBatch::Draw(RenderSystem &render_system, Renderer &) {
	render_system.DrawTriangles(unsigned(indices.size() / 3), positions.data(), colors.data(), uvs.data(),
		texture.get(), indices.data(), unsigned(positions.size()));
}

void SimpleGraphicEngine::GeometryBatch::Draw(RenderSystem &render_system, Renderer &) {
	// A geometry still loading draws nothing this time.
	if (!geometry || !geometry->IsDone())
		return;
	std::vector<RenderPrimitive> primitives;
	primitives.reserve(matrices.size() * geometry->display_lists.size());
	for (const Matrix4 &world : matrices)
		for (const DisplayList &list : geometry->display_lists) {
			// A material index past the end or an empty material slot skips that one list; the
			// rest of the geometry still draws.
			if (list.material >= geometry->materials.size() || !geometry->materials[list.material])
				continue;
			primitives.emplace_back(list.index_count, IndexType(list.index_type), GpuPrimitiveTriangles,
				list.index_buffer, list.vertex_buffer, list.vertex_layout, world, world, list.bounds * world, nullptr,
				nullptr, geometry->materials[list.material], 0);
		}
	if (primitives.empty())
		return;
	RenderPass pass;
	pass.sequence = RenderPass::Opaque;
	pass.pass = RenderPass::FS_Constant;
	DrawRenderPrimitives(render_system, primitives.data(), unsigned(primitives.size()), pass);
	// The batches after this one set the renderer's state directly, without going through the
	// cache, so what it remembers is dropped.
	render_system.state_cache.Reset();
}

// Drawing.

void SimpleGraphicEngine::State::DrawLocked(RenderSystem &render_system) {
	// Held for the draw: the render system may be handed another renderer meanwhile.
	const std::shared_ptr<Renderer> renderer = render_system.renderer;
	if (!renderer)
		return;
	// Saved here and put back after the loop, for the sake of whatever draws next. Blending,
	// culling and depth settings are not restored: those of the last batch stay in force on the
	// renderer.
	const Matrix4 previous_model = renderer->previous_model_matrix;
	const Matrix4 model = renderer->model_matrix;
	const Color ambient = render_system.ambient_color;
	render_system.ambient_color = Color(1.f, 1.f, 1.f, 1.f);

	for (const std::unique_ptr<Batch> &batch : batches) {
		switch (batch->blend_mode) {
		case 1:
			renderer->EnableBlending(true);
			renderer->SetBlendFunc(BlendSrcAlpha, BlendOneMinusSrcAlpha);
			break;
		case 2:
			renderer->EnableBlending(true);
			renderer->SetBlendFunc(BlendSrcAlpha, BlendOne);
			break;
		default:
			renderer->EnableBlending(false);
			break;
		}
		// Mode 2 turns culling off. The default 1 selects CullFace(0), and other values, 0 or 7
		// for instance, select CullFace(1).
		if (batch->culling_mode == 2) {
			renderer->EnableCulling(false);
		} else {
			renderer->EnableCulling(true);
			renderer->SetCullFace(batch->culling_mode == 1 ? CullFace(0) : CullFace(1));
		}
		renderer->EnableDepthTest((batch->depth_flags & kDepthTest) != 0);
		renderer->EnableDepthWrite((batch->depth_flags & kDepthWrite) != 0);
		// Queued positions are in world units already, and text and geometry bring their own
		// matrices, so the model matrix has to be identity. It is set again for each batch because
		// the draw before may have changed it.
		renderer->SetPreviousModelMatrix(Matrix4::Identity);
		renderer->SetModelMatrix(Matrix4::Identity);
		batch->Draw(render_system, *renderer);
	}

	render_system.ambient_color = ambient;
	renderer->SetPreviousModelMatrix(previous_model);
	renderer->SetModelMatrix(model);
}

// The engine.

SimpleGraphicEngine::SimpleGraphicEngine() : state(std::make_shared<State>()) {}

SimpleGraphicEngine::~SimpleGraphicEngine() = default;

void SimpleGraphicEngine::SetBlendMode(int mode) {
	const std::lock_guard<std::mutex> lock(state->mutex);
	state->blend_mode = mode;
	// Line would otherwise append to the open batch without comparing states. The culling and
	// depth setters close it for the same reason.
	state->open_line = nullptr;
}

int SimpleGraphicEngine::GetBlendMode() const {
	const std::lock_guard<std::mutex> lock(state->mutex);
	return state->blend_mode;
}

void SimpleGraphicEngine::SetCullingMode(int mode) {
	const std::lock_guard<std::mutex> lock(state->mutex);
	state->culling_mode = mode;
	state->open_line = nullptr;
}

int SimpleGraphicEngine::GetCullingMode() const {
	const std::lock_guard<std::mutex> lock(state->mutex);
	return state->culling_mode;
}

void SimpleGraphicEngine::SetDepthTest(bool enabled) {
	const std::lock_guard<std::mutex> lock(state->mutex);
	state->depth_flags = enabled ? uint8_t(state->depth_flags | kDepthTest) : uint8_t(state->depth_flags & ~kDepthTest);
	state->open_line = nullptr;
}

bool SimpleGraphicEngine::GetDepthTest() const {
	const std::lock_guard<std::mutex> lock(state->mutex);
	return (state->depth_flags & kDepthTest) != 0;
}

void SimpleGraphicEngine::SetDepthWrite(bool enabled) {
	const std::lock_guard<std::mutex> lock(state->mutex);
	state->depth_flags =
		enabled ? uint8_t(state->depth_flags | kDepthWrite) : uint8_t(state->depth_flags & ~kDepthWrite);
	state->open_line = nullptr;
}

bool SimpleGraphicEngine::GetDepthWrite() const {
	const std::lock_guard<std::mutex> lock(state->mutex);
	return (state->depth_flags & kDepthWrite) != 0;
}

void SimpleGraphicEngine::SetTextSnapping(bool snap) {
	const std::lock_guard<std::mutex> lock(state->mutex);
	state->text_snapping = snap;
}

bool SimpleGraphicEngine::GetTextSnapping() const {
	const std::lock_guard<std::mutex> lock(state->mutex);
	return state->text_snapping;
}

void SimpleGraphicEngine::Line(Vector3 a, Vector3 b, const Color &color_a, const Color &color_b) {
	State &s = *state;
	const std::lock_guard<std::mutex> lock(s.mutex);
	LineBatch *open = s.open_line;
	// The short path: with an open line batch that has room, no state is compared. JoinLine
	// handles a closed or full one and leaves the batch it returns open.
	if (!open || open->LineBatch::IsFull()) [[unlikely]]
		open = &s.JoinLine();
	LineBatch &batch = *open;
	batch.positions.push_back(a);
	batch.positions.push_back(b);
	batch.colors.push_back(color_a);
	batch.colors.push_back(color_b);
}

void SimpleGraphicEngine::Triangle(Vector3 a, Vector3 b, Vector3 c, const Color &color_a, const Color &color_b,
	const Color &color_c) {
	const std::lock_guard<std::mutex> lock(state->mutex);
	TriangleBatch &batch = state->Join<TriangleBatch>(KindTriangle);
	batch.positions.push_back(a);
	batch.positions.push_back(b);
	batch.positions.push_back(c);
	batch.colors.push_back(color_a);
	batch.colors.push_back(color_b);
	batch.colors.push_back(color_c);
}

void SimpleGraphicEngine::Quad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector4 uv,
	std::shared_ptr<Texture> texture, const Color &color_a, const Color &color_b, const Color &color_c,
	const Color &color_d) {
	const std::lock_guard<std::mutex> lock(state->mutex);
	// The comparison reads `texture` by reference, so the pointer may be moved away just at the
	// end of the method. Two null textures compare equal and share a batch.
	QuadBatch &batch = state->Join<QuadBatch>(
		KindQuad, [&texture](const QuadBatch &current) { return current.texture == texture; });
	// Taken before the corners are appended, so the indices start at the quad's own first vertex:
	// the third quad has n = 8 and the triangles 8, 9, 10 and 8, 10, 11. A batch is full at 10,922
	// quads, so n reaches 43,684 at most and fits 16 bits.
	const auto n = uint16_t(batch.positions.size());
	batch.positions.insert(batch.positions.end(), {a, b, c, d});
	batch.uvs.insert(batch.uvs.end(),
		{Vector2(uv.x, uv.w), Vector2(uv.x, uv.y), Vector2(uv.z, uv.y), Vector2(uv.z, uv.w)});
	batch.colors.insert(batch.colors.end(), {color_a, color_b, color_c, color_d});
	batch.indices.insert(batch.indices.end(),
		{n, uint16_t(n + 1), uint16_t(n + 2), n, uint16_t(n + 2), uint16_t(n + 3)});
	batch.texture = std::move(texture);
}

void SimpleGraphicEngine::Text(const Matrix4 &world, const std::string &text, const Color &color,
	std::shared_ptr<RasterFont> font, float size) {
	const std::lock_guard<std::mutex> lock(state->mutex);
	TextBatch &batch = state->Join<TextBatch>(KindText);
	batch.records.push_back({std::move(font), world, text, color, size, false});
	batch.snap = state->text_snapping;
}

void SimpleGraphicEngine::Text(float x, float y, float z, const std::string &text, const Color &color,
	std::shared_ptr<RasterFont> font, float size) {
	const std::lock_guard<std::mutex> lock(state->mutex);
	TextBatch &batch = state->Join<TextBatch>(KindText);
	batch.records.push_back({std::move(font), Matrix4::TranslationMatrix(Vector3(x, y, z)), text, color, size, true});
	batch.snap = state->text_snapping;
}

void SimpleGraphicEngine::Geometry(Vector3 position, Vector3 rotation, Vector3 scale,
	std::shared_ptr<RenderGeometry> geometry) {
	const std::lock_guard<std::mutex> lock(state->mutex);
	GeometryBatch &batch = state->Join<GeometryBatch>(
		KindGeometry, [&geometry](const GeometryBatch &current) { return current.geometry == geometry; });
	// Instances of one geometry queued in a row add a matrix each to the same batch. Loading is
	// checked at draw time, so a geometry may be queued before it is ready.
	batch.matrices.push_back(Matrix4::TransformationMatrix(position, rotation, scale));
	batch.geometry = std::move(geometry);
}

void SimpleGraphicEngine::Draw(RenderSystem &render_system) { state->Draw(render_system, false); }

void SimpleGraphicEngine::Clear() { state->Clear(); }

void SimpleGraphicEngine::PostDraw(RenderSystem &render_system) {
	// The State is shared with the task, but the render system is captured by reference and must
	// outlive it.
	run_detached([state = state, &render_system] { state->Draw(render_system, false); }, 0, 0);
}

void SimpleGraphicEngine::PostClear() {
	run_detached([state = state] { state->Clear(); }, 0, 0);
}

void SimpleGraphicEngine::PostDrawAndClear(RenderSystem &render_system) {
	// One hold of the mutex: a primitive queued between the draw and the clear would be dropped
	// without being drawn.
	run_detached([state = state, &render_system] { state->Draw(render_system, true); }, 0, 0);
}

size_t SimpleGraphicEngine::GetBatchCount() const {
	const std::lock_guard<std::mutex> lock(state->mutex);
	return state->batches.size();
}

std::vector<int> SimpleGraphicEngine::GetBatchKinds() const {
	const std::lock_guard<std::mutex> lock(state->mutex);
	std::vector<int> kinds;
	for (const std::unique_ptr<Batch> &batch : state->batches)
		kinds.push_back(batch->kind);
	return kinds;
}

} // namespace qn
