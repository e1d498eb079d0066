#include "engine/render/render_geometry.h"

#include "engine/render/render_material.h"

namespace qn {

RenderGeometry::RenderGeometry(std::string name) : GpuResource(std::move(name)) {}

bool RenderGeometry::IsDone() const {
	if (!GpuResource::IsDone())
		return false;
	for (const auto &material : materials)
		if (material && !material->IsDone())
			return false;
	return true;
}

int RenderGeometry::Create(RenderSystem &, const std::shared_ptr<Geometry> &) { return 0; }

void RenderGeometry::Free() {}

bool RenderGeometry::SetMaterial(uint32_t index, std::shared_ptr<RenderMaterial> material) {
	if (index >= materials.size())
		return false;
	materials[index] = std::move(material);
	return true;
}

std::shared_ptr<RenderGeometry> SelectRenderGeometryLod(const std::shared_ptr<RenderGeometry> &, const Matrix4 &,
	const Matrix4 &, int) {
	return {};
}

void PushRenderGeometryPrimitives(const RenderGeometry &, const Matrix4 &, const Matrix4 &, const Matrix4 &, uint32_t,
	RenderPrimitiveLists &, int) {}

void PushSkinnedRenderGeometryPrimitives(const RenderGeometry &, const Matrix4 &, const Matrix4 &, const Matrix4 &,
	uint32_t, const std::shared_ptr<Skeleton> &, RenderPrimitiveLists &, int) {}

bool SaveRenderGeometry(const RenderGeometry &, Geometry &, const std::string &) { return false; }

} // namespace qn
