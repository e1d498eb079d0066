// Arbitrary bytes read as a geometry document (the first byte picks binary, JSON or XML) through
// the file loader over a memory file; a geometry that reads is validated, put through every
// derived table, and written back in the three forms.

#include "engine/assets/asset_files.h"
#include "fuzz/fuzz_assets.h"
#include "reflection/serialization.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static qn_fuzz::AssetEnvironment environment;
	if (size < 1 || size > (1u << 20))
		return 0;
	environment.Put("input", data + 1, size - 1);
	qn::Geometry geometry;
	qn::DeserializationContext context;
	if (!qn::LoadGeometryFromFile("input", &geometry, qn_fuzz::FormOf(data[0]), &context))
		return 0;
	geometry.Validate();
	geometry.ComputeMinMax();
	std::vector<qn::MinMax> boxes;
	geometry.ComputeBoneMinMax(boxes);
	const std::vector<uint32_t> polygon_index = geometry.ComputePolygonIndex();
	const auto vtp = geometry.ComputeVertexToPolygon();
	geometry.ComputeVertexToVertex(vtp);
	std::vector<uint8_t> mask;
	geometry.ComputeVertexMergeMask(mask, polygon_index, vtp, -1);
	if (!geometry.materials.empty())
		geometry.ComputeVertexMergeMask(mask, polygon_index, vtp, 0);
	for (uint32_t p = 0; p < geometry.polygons.size() && p < 64; ++p)
		geometry.ComputePolygonFanMeasure(p);
	for (qn::DocumentFormat form : qn_fuzz::kForms)
		qn::SaveGeometryToFile("output", geometry, form, nullptr);
	return 0;
}
