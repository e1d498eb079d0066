#include "engine/render/shadow_maps.h"

#include "engine/render/render_system.h"
#include "engine/render/scene_access.h"
#include "engine/renderer/renderer.h"
#include "foundation/math_functions.h"
#include "foundation/profiler.h"
#include "foundation/rotation_order.h"
#include "foundation/task_system.h"

#include <cmath>

namespace qn {

namespace {

// Clip space to 0..1 on every axis.
const Matrix44 &clip_to_unit() {
	static const Matrix44 bias(Matrix4::ScaleMatrix(0.5f) * Matrix4::TranslationMatrix(Vector3(1.f, 1.f, 1.f)));
	return bias;
}

// The six views of a point light, rotations of its world matrix.
const Matrix4 &cube_face(uint32_t face) {
	static const Matrix4 faces[6] = {
		Matrix4::FromEuler(Vector3(0.f, 0.f, 0.f), RotationOrder::YXZ),
		Matrix4::FromEuler(Vector3(0.f, Pi / 2.f, 0.f), RotationOrder::YXZ),
		Matrix4::FromEuler(Vector3(0.f, Pi, 0.f), RotationOrder::YXZ),
		Matrix4::FromEuler(Vector3(0.f, 3.f * Pi / 2.f, 0.f), RotationOrder::YXZ),
		Matrix4::FromEuler(Vector3(Pi / 2.f, 0.f, 0.f), RotationOrder::YXZ),
		Matrix4::FromEuler(Vector3(3.f * Pi / 2.f, 0.f, 0.f), RotationOrder::YXZ),
	};
	return faces[face];
}

// A point light's faces sit in a 3 x 2 atlas. The tiles are exact thirds: drawing a face into
// one third of the map and sampling it back through the same third keeps neighbouring faces
// from overwriting each other's edges and the lookup from drifting off the drawn texels.
constexpr float kPointTileWidth = 1.f / 3.f;
constexpr float kPointTileHeight = 0.5f;
const Vector2 kPointTiles[6] = {{0.f, 0.f}, {1.f / 3.f, 0.f}, {2.f / 3.f, 0.f}, {0.f, 0.5f}, {1.f / 3.f, 0.5f},
	{2.f / 3.f, 0.5f}};
// A little wider than 90 degrees so that the faces overlap for the 5 x 5 filter.
constexpr float kPointFov = 1.6580629f;

const Vector2 kLinearTiles[4] = {{0.f, 0.f}, {0.5f, 0.f}, {0.f, 0.5f}, {0.5f, 0.5f}};

const Vector2 kSquare{1.f, 1.f};

Matrix44 tile_transform(const Vector2 &tile, float width, float height) {
	return Matrix44(Matrix4::TranslationMatrix(Vector3(tile.x, tile.y, 0.f)) *
					Matrix4::ScaleMatrix(Vector3(width, height, 1.f)));
}

Vector4 tile_rect(const Vector2 &tile, float width, float height, float side) {
	return {side * tile.x, side * tile.y, side * width + side * tile.x, side * height + side * tile.y};
}

struct SplitBuild {
	RenderSystem &rs;
	const std::shared_ptr<const RenderableList> &renderables;
	const std::shared_ptr<Node> &light_node;
	std::vector<ShadowSplit> &splits;
	const std::shared_ptr<task_set> &set;
	FrustumPlanes camera_planes;
	Matrix4 camera_world;
	bool cast;

	// Starts the task that collects split `i`'s casters. The task shares the light node's
	// ownership, so the split it fills cannot go while it runs.
	void submit(uint32_t i) const {
		if (!renderables)
			return;
		auto item = std::make_shared<BuildShadowFrustumPrimitiveListsTask>(renderables, camera_planes, camera_world,
			std::shared_ptr<ShadowSplit>(light_node, &splits[i]));
		if (g_task_system)
			g_task_system->run_task(item, set, -1, 0);
		else
			item->run();
	}
};

void build_spot(const SplitBuild &b, const LightReading &light, float side) {
	ShadowSplit &split = b.splits[0];
	split.tile = {0.f, 0.f, side, side};
	split.world = light.world;
	const float fov = 2.f * (light.cone_angle + light.edge_angle);
	if (b.cast) {
		split.planes = FrustumPlanes(MakePerspectiveFrustum(light.z_near, light.effective_range, fov, kSquare, split.world));
		b.submit(0);
	}
	split.caster_projection = ComputePerspectiveProjectionMatrix(light.z_near, light.effective_range, FovToZoomFactor(fov), kSquare);
	split.projection = clip_to_unit() * split.caster_projection;
}

void build_point(const SplitBuild &b, const LightReading &light, float side) {
	const Matrix44 projection =
		ComputePerspectiveProjectionMatrix(light.z_near, light.effective_range, FovToZoomFactor(kPointFov), kSquare);
	for (uint32_t i = 0; i < 6; ++i) {
		ShadowSplit &split = b.splits[i];
		split.world = light.world * cube_face(i);
		split.tile = tile_rect(kPointTiles[i], kPointTileWidth, kPointTileHeight, side);
		if (b.cast) {
			split.planes = FrustumPlanes(
				MakePerspectiveFrustum(light.z_near, light.effective_range, kPointFov, kSquare, split.world));
			b.submit(i);
		}
		split.caster_projection = projection;
		split.projection =
			tile_transform(kPointTiles[i], kPointTileWidth, kPointTileHeight) * clip_to_unit() * projection;
	}
}

// The corners of the camera's view volume in view space: near ones, then far ones.
void camera_corners(Renderer &r, Vector3 near[4], Vector3 far[4]) {
	const Rect viewport = r.GetViewport();
	const float a = viewport.GetHeight() != 0.f ? viewport.GetWidth() / viewport.GetHeight() : 1.f;
	const Vector4 clip[8] = {{-a, 1, 0, 1}, {a, 1, 0, 1}, {a, -1, 0, 1}, {-a, -1, 0, 1}, {-a, 1, 1, 1}, {a, 1, 1, 1},
		{a, -1, 1, 1}, {-a, -1, 1, 1}};
	const Matrix44 inverse = r.projection_matrix.Inverse();
	for (int j = 0; j < 8; ++j) {
		const Vector4 p = clip[j] * inverse;
		const Vector3 v = p.w != 0.f ? Vector3(p.x / p.w, p.y / p.w, p.z / p.w) : Vector3();
		(j < 4 ? near[j] : far[j - 4]) = v;
	}
}

// Cascades only make sense over a positive shadow range: a light without one (a new light's 0)
// gets four inert splits, finite and empty, and is lit without its shadow.
void reset_cascades(const SplitBuild &b, float side) {
	for (uint32_t i = 0; i < 4; ++i) {
		ShadowSplit &split = b.splits[i];
		split.tile = tile_rect(kLinearTiles[i], 0.5f, 0.5f, side);
		split.planes = FrustumPlanes();
		split.world = Matrix4::Identity;
		split.caster_projection = Matrix44::Identity;
		split.projection = Matrix44::Identity;
		split.distance = 0.f;
	}
}

bool build_linear(const SplitBuild &b, const LightReading &light, Renderer &r, float side) {
	const float range = light.shadow_range;
	Vector3 near[4], far[4];
	camera_corners(r, near, far);
	const float depth = far[0].z - near[0].z;
	if (!(range > 0.f) || !std::isfinite(range) || depth == 0.f || !std::isfinite(depth)) {
		reset_cascades(b, side);
		return false;
	}
	const Vector4 &dist = light.shadow_distribution;
	float sum = dist.x + dist.y + dist.z + dist.w;
	if (sum == 0.f)
		sum = 1.f;
	const float shares[4] = {dist.x / sum, dist.y / sum, dist.z / sum, dist.w / sum};

	// Near and far corner lie on one ray through the eye: scaling their difference gives the
	// ray's point at view depth `range`.
	const float k = range / depth;
	for (int j = 0; j < 4; ++j) {
		far[j] = (far[j] - near[j]) * k;
		near[j] = b.camera_world * near[j];
		far[j] = b.camera_world * far[j];
	}

	const Matrix4 &light_world = light.world;
	const Matrix4 light_inverse = light_world.InverseOrthogonal();
	const Vector3 forward = light_world.GetAxisZ();
	float p = 0.f;
	for (uint32_t i = 0; i < 4; ++i) {
		ShadowSplit &split = b.splits[i];
		const float c = p + shares[i];
		split.tile = tile_rect(kLinearTiles[i], 0.5f, 0.5f, side);

		Vector3 corners[8];
		Vector3 centre;
		for (int j = 0; j < 4; ++j) {
			corners[j] = near[j] + (far[j] - near[j]) * p;
			corners[j + 4] = near[j] + (far[j] - near[j]) * c;
		}
		for (const Vector3 &corner : corners)
			centre = centre + corner;
		centre = centre / 8.f;
		float largest = 0.f;
		for (const Vector3 &corner : corners)
			largest = std::max(largest, (corner - centre).Len());
		const float radius = 1.5f * largest;

		// Moving the cascade by whole texels only keeps its shadow edges from crawling as the
		// camera moves. A cascade of no size has no texel to snap to.
		Vector3 eye = light_inverse * (centre - forward * (8.f * range));
		const float texel_x = radius / (split.tile.z - split.tile.x);
		const float texel_y = radius / (split.tile.w - split.tile.y);
		if (texel_x > 0.f && std::isfinite(texel_x))
			eye.x -= std::fmod(eye.x, texel_x);
		if (texel_y > 0.f && std::isfinite(texel_y))
			eye.y -= std::fmod(eye.y, texel_y);
		split.world = light_world;
		split.world.SetTranslation(light_world * eye);

		split.caster_projection = ComputeOrthographicProjectionMatrix(0.f, 8.f * range + radius, radius, kSquare);
		split.planes = FrustumPlanes(split.caster_projection * split.world.InverseOrthogonal());
		if (b.cast)
			b.submit(i);
		split.projection = tile_transform(kLinearTiles[i], 0.5f, 0.5f) * clip_to_unit() * split.caster_projection;
		split.distance = c * range;
		p = c;
	}
	return true;
}

} // namespace

uint32_t GetShadowSplitCount(int32_t model) {
	switch (model) {
	case 0:
		return 6;
	case 1:
		return 4;
	case 2:
		return 1;
	default:
		return 0;
	}
}

void BuildShadowFrustumPrimitiveListsTask::run() {
	for (const std::shared_ptr<Renderable> &renderable : *renderables)
		if (renderable->TestFrustum(split->planes) != 0)
			renderable->GetRenderPrimitives(split->planes, split->world, camera_planes, camera_world, split->lists, 1);
}

bool RenderSystem::BuildShadowFrustumPrimitiveLists(const std::shared_ptr<const RenderableList> &renderables,
	const std::shared_ptr<Node> &light_node, bool cast, const std::shared_ptr<task_set> &set) {
	LightReading light;
	if (!light_node || !renderer || !g_scene_render_hooks.read_light ||
		!g_scene_render_hooks.read_light(*light_node, light) || !light.shadow_splits)
		return false;
	const uint32_t count = GetShadowSplitCount(light.model);
	if (count == 0)
		return false;
	std::vector<ShadowSplit> &splits = *light.shadow_splits;
	splits.resize(count);
	for (ShadowSplit &split : splits)
		split.lists.Clear();

	const SplitBuild build{*this, renderables, light_node, splits, set, frustum, renderer->view_matrix, cast};
	const float side = float(shadow_map_size);
	switch (light.model) {
	case 0:
		build_point(build, light, side);
		return true;
	case 1:
		return build_linear(build, light, *renderer, side);
	default:
		build_spot(build, light, side);
		return true;
	}
}

void RenderSystem::DrawShadowMap(const Node &light_node, const std::shared_ptr<RenderTarget> &target) {
	const ProfileSection section("RenderSystem.DrawShadowMap");
	LightReading light;
	if (!renderer || !g_scene_render_hooks.read_light || !g_scene_render_hooks.read_light(light_node, light) ||
		!light.shadow_splits)
		return;
	Renderer &r = *renderer;
	r.SetRenderTarget(target);
	r.SetCullFace(CullBack);
	const ViewState saved = GetViewState();

	const float side = float(shadow_map_size);
	r.SetViewport(Rect(0.f, 0.f, side, side));
	r.Clear(Color(0.f, 0.f, 0.f, 0.f), 1.f, ClearDepth);
	const RenderPass pass{RenderPass::Shadow, RenderPass::Depth, nullptr};
	for (ShadowSplit &split : *light.shadow_splits) {
		const Rect tile(split.tile.x, split.tile.y, split.tile.z, split.tile.w);
		r.SetViewport(tile);
		r.SetClippingRect(tile);
		SetView(split.world, split.caster_projection, 0);
		DrawPrimitiveList(split.lists, pass);
		split.lists.Clear();
	}

	SetViewState(saved);
	r.SetCullFace(CullFront);
	r.UnsetRenderTarget();
}

} // namespace qn
