// Arbitrary bytes read as a geometry document (the first byte picks binary or JSON), then cut
// into display lists against a recording back-end whose buffers are memory: the upload must
// stay inside the geometry's arrays and its own buffers whatever the document holds.

#include "engine/assets/asset_files.h"
#include "engine/render/geometry_upload.h"
#include "engine/render/render_geometry.h"
#include "engine/render/render_system.h"
#include "fuzz/fuzz_assets.h"
#include "reflection/serialization.h"
#include "tests/support/recording_renderer.h"

#include <cstdlib>
#include <memory>

namespace {

struct UploadEnvironment {
	UploadEnvironment() {
		renderer->Open();
		render_system.renderer = renderer;
	}

	qn_fuzz::AssetEnvironment assets;
	std::shared_ptr<qn_test::RecordingRenderer> renderer = std::make_shared<qn_test::RecordingRenderer>();
	qn::RenderSystem render_system;
};

// Every index of every list names one of the list's vertices, and the buffers hold exactly
// what the list says.
void CheckLists(const qn::RenderGeometry &geometry) {
	for (const qn::DisplayList &list : geometry.display_lists) {
		const auto &indices = static_cast<const qn_test::RecordingBuffer &>(*list.index_buffer).data;
		const auto &vertices = static_cast<const qn_test::RecordingBuffer &>(*list.vertex_buffer).data;
		if (indices.size() != size_t(list.index_count) * 2 || list.vertex_layout.stride == 0 ||
			vertices.size() % list.vertex_layout.stride != 0)
			std::abort();
		const size_t vertex_count = vertices.size() / list.vertex_layout.stride;
		for (size_t i = 0; i < list.index_count; ++i)
			if (size_t(indices[2 * i] | (indices[2 * i + 1] << 8)) >= vertex_count)
				std::abort();
		if (list.bone_palette && list.bone_palette->size() > 48)
			std::abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static UploadEnvironment environment;
	if (size < 1 || size > (1u << 20))
		return 0;
	environment.assets.Put("input", data + 1, size - 1);
	qn::Geometry geometry;
	qn::DeserializationContext context;
	const qn::DocumentFormat form = data[0] % 2 ? qn::DocumentFormatJSON : qn::DocumentFormatBinary;
	if (!qn::LoadGeometryFromFile("input", &geometry, form, &context))
		return 0;
	qn::RenderGeometry target("input");
	qn::BuildGeometryDisplayLists(environment.render_system, geometry, target);
	CheckLists(target);
	environment.renderer->ClearCalls();
	return 0;
}
