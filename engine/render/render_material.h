#pragma once

#include "engine/renderer/gpu_buffer.h"
#include "engine/renderer/gpu_resource.h"
#include "engine/shader/shader_types.h"

#include <memory>
#include <string>
#include <vector>

namespace qn {

class RenderSystem;
class SurfaceShader;
struct Material;

// The surface a material without a shader path is drawn with.
inline constexpr const char *DefaultSurfacePath = "@core/surfaces/default.isl";

// A material ready to draw: its surface shader and one value per variable of that shader, in
// the shader's table order (the primitive drawing hands them to the renderer in that order).
// Values are laid out by the surface, not by the material asset: an asset value the surface
// does not declare is ignored, a declared input the asset lacks takes the surface's default.
class RenderMaterial : public GpuResource {
public:
	explicit RenderMaterial(std::string name = {}) : GpuResource(std::move(name)) {}

	// False while pending; true without a surface shader; otherwise only once the surface shader
	// and every value's texture are done, so that a material counts as loaded with its textures.
	bool IsDone() const override;

	// Binds the surface that the asset names (the default surface for an empty path) and builds
	// the values once that surface is done. Failed, with a warning, when the surface cannot be
	// had. The answer has no meaning for callers.
	int Create(RenderSystem &render_system, const std::shared_ptr<Material> &material);
	// Replaces the surface shader and rebuilds the values from `material` (which may be empty)
	// once it is done; an empty surface makes the material failed. The state is not reset first.
	void SetSurfaceShader(std::shared_ptr<SurfaceShader> surface, std::shared_ptr<Material> material);
	// Builds the values for the current surface shader's variables and sets the material ready.
	// With an empty asset and values already laid out for that table, keeps them.
	void UpdateValues(const std::shared_ptr<Material> &material);
	// The value of the surface variable of exactly that name; null when the material is failed,
	// has no surface or values that far, or the surface has no such variable.
	ShaderValue *GetValue(const std::string &name);
	// Back to pending without notification, surface shader dropped, values cleared (before a
	// reload builds it again).
	void Free();
	// A ready copy of the same name sharing the surface shader and each value's texture.
	std::shared_ptr<RenderMaterial> Clone() const;
	// Writes the surface path and the values into the asset; values of names the surface does
	// not declare stay as they are. Needs the values built.
	void ToMaterial(Material &material) const;

	std::shared_ptr<SurfaceShader> surface_shader;
	std::vector<ShaderValue> values;
	const uint32_t id = NewGpuObjectId(); // names the material in the draw sort records
};

// Saves the document this material was loaded from with the material's current surface and
// values; values of that document which the surface does not declare are kept.
bool SaveRenderMaterial(const RenderMaterial &material, const std::string &path);

} // namespace qn
