// Arbitrary bytes read as a geometry document and built into navigation layers, then queried.
//
// Input: one byte whose low bit picks the form (0 binary, 1 JSON); two layers of three floats
// each (radius, height, slope, little-endian, taken as they are: NaN and infinities included);
// for each layer a path query as two points of three bytes, each byte a fraction of the
// geometry's bounds widened by a quarter on every side (so that some points lie off the mesh);
// then the document.

#include "engine/assets/asset_files.h"
#include "engine/assets/geometry.h"
#include "fuzz/fuzz_assets.h"
#include "reflection/serialization.h"
#include "scene/navigation/navigation.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t kLayerBytes = 2 * 3 * sizeof(float);
constexpr size_t kPointBytes = 2 * 2 * 3;
constexpr size_t kHeaderBytes = 1 + kLayerBytes + kPointBytes;

float FloatAt(const uint8_t *bytes) {
	float value;
	std::memcpy(&value, bytes, sizeof(value));
	return value;
}

float Along(float min, float max, uint8_t byte) {
	const float span = max - min;
	return min - 0.25f * span + 1.5f * span * (byte / 255.f);
}

qn::Vector3 PointAt(const qn::MinMax &bounds, const uint8_t *bytes) {
	return {Along(bounds.min.x, bounds.max.x, bytes[0]), Along(bounds.min.y, bounds.max.y, bytes[1]),
		Along(bounds.min.z, bounds.max.z, bytes[2])};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static qn_fuzz::AssetEnvironment environment;
	if (size < kHeaderBytes || size > (1u << 16))
		return 0;
	const qn::DocumentFormat form = (data[0] & 1) ? qn::DocumentFormatJSON : qn::DocumentFormatBinary;
	environment.Put("input", data + kHeaderBytes, size - kHeaderBytes);
	qn::Geometry geometry;
	qn::DeserializationContext context;
	if (!qn::LoadGeometryFromFile("input", &geometry, form, &context))
		return 0;

	std::vector<qn::NavigationLayer> layers(2);
	for (size_t i = 0; i < layers.size(); ++i) {
		const uint8_t *bytes = data + 1 + i * 3 * sizeof(float);
		layers[i] = {FloatAt(bytes), FloatAt(bytes + 4), FloatAt(bytes + 8)};
	}
	const auto navigation = std::make_shared<qn::Navigation>();
	navigation->SetGeometry(qn::CreateNavigationGeometry(geometry, layers));

	const qn::MinMax &bounds = navigation->GetGeometry()->bounds;
	const uint8_t *points = data + 1 + kLayerBytes;
	std::vector<qn::Vector3> path;
	for (unsigned layer = 0; layer <= layers.size(); ++layer) {
		// The last round asks for a layer past the two.
		const uint8_t *pair = points + 6 * (layer % layers.size());
		navigation->FindPath(PointAt(bounds, pair), PointAt(bounds, pair + 3), path, layer);
	}
	return 0;
}
