#pragma once

#include "foundation/vector2.h"
#include "foundation/vector3.h"
#include "scene/graph/component.h"

namespace qn {

// A height-mapped ground: where its heights come from, how they are stored, the surface it is
// drawn with, and how finely its patches subdivide.
class Terrain : public Component, public std::enable_shared_from_this<Terrain> {
public:
	std::string GetTypeName() const override { return "Terrain"; }
	QN_COMPONENT_SHARED_PTR

	const std::string &GetHeightmap() const { return heightmap; }
	const IntVector2 &GetHeightmapResolution() const { return heightmap_resolution; }
	unsigned int GetHeightmapBpp() const { return heightmap_bpp; }
	const std::string &GetSurfaceShader() const { return surface_shader; }
	const Vector3 &GetSize() const { return size; }
	int GetSubdivisionThreshold() const { return patch_subdivision_threshold; }
	int GetMaxRecursion() const { return max_recursion; }
	float GetMinPrecision() const { return min_precision; }

	void SetHeightmap(const std::string &value);
	void SetHeightmapResolution(const IntVector2 &value);
	void SetHeightmapBpp(unsigned int value);
	void SetSurfaceShader(const std::string &value);
	void SetSize(const Vector3 &value);
	void SetSubdivisionThreshold(int value);
	void SetMaxRecursion(int value);
	void SetMinPrecision(float value);

private:
	std::string heightmap;
	IntVector2 heightmap_resolution{1024, 1024};
	unsigned int heightmap_bpp = 16;
	std::string surface_shader;
	Vector3 size{0.f, 0.f, 0.f};
	int patch_subdivision_threshold = 16;
	int max_recursion = 24;
	float min_precision = 1.f;
};

} // namespace qn
