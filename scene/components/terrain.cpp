/*
 * Holds the terrain's settings and passes loading on to its renderable, which points back at the
 * terrain. Source, size and surface changes store the value and reload; the drawing settings are
 * only limited to their range and stored.
 */
#include "scene/components/terrain.h"

#include "engine/renderer/texture.h"
#include "reflection/type_registry.h"
#include "scene/components/terrain_renderable.h"
#include "scene/documents/scene_type_names.h"

#include <algorithm>

namespace qn {

Terrain::Terrain() : renderable(std::make_shared<TerrainRenderable>(this)) {
	if (g_type_registry)
		type = g_type_registry->GetType<Terrain>();
}

Terrain::~Terrain() {
	// A container or a frame's primitive may hold the renderable a little longer: it must not
	// reach back into a destroyed terrain.
	renderable->terrain = nullptr;
}

std::shared_ptr<Renderable> Terrain::GetRenderable() { return renderable; }

bool Terrain::IsReady() const {
	// The local pointer keeps the texture alive during the check.
	const std::shared_ptr<Texture> texture = renderable->heightmap_texture;
	return !texture || texture->IsDone();
}

std::shared_ptr<SurfaceShader> Terrain::GetLoadedSurfaceShader() const { return renderable->surface_shader; }

// The value is stored before LoadHeightmap runs, so the reload sees it. Each call reloads on its
// own: setting the path and then the resolution reloads twice.
template <typename V> void Terrain::SetAndReload(V Terrain::*member, const V &value) {
	ApplyOrQueue(*this, [member, value](Terrain &terrain) {
		terrain.*member = value;
		terrain.renderable->LoadHeightmap();
	});
}

void Terrain::SetHeightmap(const std::string &value) { SetAndReload(&Terrain::heightmap, value); }
void Terrain::SetHeightmapResolution(const IntVector2 &value) { SetAndReload(&Terrain::heightmap_resolution, value); }
void Terrain::SetHeightmapBpp(unsigned int value) { SetAndReload(&Terrain::heightmap_bpp, value); }
void Terrain::SetSurfaceShader(const std::string &value) { SetAndReload(&Terrain::surface_shader, value); }
void Terrain::SetSize(const Vector3 &value) { SetAndReload(&Terrain::size, value); }

// For example, -5, 0 and 1 all give 1, while 2 stays 2.
void Terrain::SetSubdivisionThreshold(int value) {
	ApplyOrQueue(*this, [value](Terrain &terrain) { terrain.patch_subdivision_threshold = value < 2 ? 1 : value; });
}

void Terrain::SetMaxRecursion(int value) {
	ApplyOrQueue(*this, [value](Terrain &terrain) { terrain.max_recursion = std::clamp(value, 0, 32); });
}

// The floor keeps zero and negative values out: 0 becomes 0.01.
void Terrain::SetMinPrecision(float value) {
	ApplyOrQueue(*this, [value](Terrain &terrain) { terrain.min_precision = std::max(value, 0.01f); });
}

void Terrain::SetWireframe(bool value) {
	ApplyOrQueue(*this, [value](Terrain &terrain) { terrain.wireframe = value; });
}

} // namespace qn
