#pragma once

#include "foundation/vector2.h"
#include "foundation/vector3.h"
#include "scene/graph/component.h"

#include <memory>
#include <string>

namespace qn {

class SurfaceShader;
class TerrainRenderable;

// A height-mapped ground under its node: where its heights come from and how they are stored,
// how large it is, the surface it is drawn with, and how finely its patches subdivide. The GPU
// side (heightmap texture, pyramid, patch meshes, surface) is its renderable's.
//
// The setters are deferred (ApplyOrQueue). Storing the heightmap path, resolution or depth, the
// size or the surface path reloads the terrain (TerrainRenderable::LoadHeightmap), which does
// nothing until both paths are set; the other settings are read by every frame as they are.
class Terrain : public Component, public std::enable_shared_from_this<Terrain> {
public:
	Terrain();
	~Terrain() override;

	std::shared_ptr<Renderable> GetRenderable() override;
	// False only while a heightmap texture is still being made; true without one (nothing to
	// wait for) and when it failed (it never will be).
	bool IsReady() const override;
	std::string GetTypeName() const override { return "Terrain"; }
	std::string GetAspect() const override { return "Terrain"; }
	QN_COMPONENT_SHARED_PTR

	const std::string &GetHeightmap() const { return heightmap; }
	const IntVector2 &GetHeightmapResolution() const { return heightmap_resolution; }
	unsigned int GetHeightmapBpp() const { return heightmap_bpp; }
	const std::string &GetSurfaceShader() const { return surface_shader; }
	const Vector3 &GetSize() const { return size; }
	int GetSubdivisionThreshold() const { return patch_subdivision_threshold; }
	int GetMaxRecursion() const { return max_recursion; }
	float GetMinPrecision() const { return min_precision; }
	bool GetWireframe() const { return wireframe; }
	// The surface shader the renderable holds from its last successful reload; empty before.
	std::shared_ptr<SurfaceShader> GetLoadedSurfaceShader() const;

	// Reloading setters.
	void SetHeightmap(const std::string &value);
	void SetHeightmapResolution(const IntVector2 &value);
	void SetHeightmapBpp(unsigned int value);
	void SetSurfaceShader(const std::string &value);
	void SetSize(const Vector3 &value);
	// Values below 2 become 1.
	void SetSubdivisionThreshold(int value);
	// Clamped to 0 .. 32.
	void SetMaxRecursion(int value);
	// Raised to at least 0.01.
	void SetMinPrecision(float value);
	// Patches drawn as line lists.
	void SetWireframe(bool value);

	const std::shared_ptr<TerrainRenderable> &GetTerrainRenderable() const { return renderable; }

private:
	// Stores one of the reloading settings and reloads.
	template <typename V> void SetAndReload(V Terrain::*member, const V &value);

	std::string heightmap;
	IntVector2 heightmap_resolution{1024, 1024};
	unsigned int heightmap_bpp = 16;
	Vector3 size{1024.f, 128.f, 1024.f};
	std::string surface_shader;
	int patch_subdivision_threshold = 16;
	int max_recursion = 24;
	float min_precision = 1.f;
	bool wireframe = false;
	std::shared_ptr<TerrainRenderable> renderable;
};

} // namespace qn
