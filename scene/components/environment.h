#pragma once

#include "foundation/color.h"
#include "scene/graph/component.h"

namespace qn {

// The scene's clearing, background, ambient light and fog. The renderable system copies these
// into the render system before each frame (ApplyEnvironmentValues); a scene without one, or
// whose first one is disabled, draws on opaque black with no ambient light and no fog.
//
// The two clear flags are runtime settings only: documents neither write nor read them, so an
// environment read from a document clears both buffers.
class Environment : public Component, public std::enable_shared_from_this<Environment> {
public:
	// The initial values below; the type is the registry's "Environment" when one is up.
	Environment();

	std::string GetTypeName() const override { return "Environment"; }
	std::string GetAspect() const override { return "Environment"; }
	QN_COMPONENT_SHARED_PTR

	float GetTimeOfDay() const { return time_of_day; }
	bool GetClearColorBuffer() const { return clear_color_buffer; }
	bool GetClearDepthBuffer() const { return clear_depth_buffer; }
	const Color &GetBackgroundColor() const { return background_color; }
	float GetAmbientIntensity() const { return ambient_intensity; }
	const Color &GetAmbientColor() const { return ambient_color; }
	const Color &GetFogColor() const { return fog_color; }
	float GetFogNear() const { return fog_near; }
	float GetFogFar() const { return fog_far; }

	// Setters defer while the environment has a commit queue (the scene's, once it belongs to
	// one); the clamps apply when the value lands.
	// Clamped to [0, 1]; a NaN is stored as it is (the engine does not read it).
	void SetTimeOfDay(float value);
	void SetClearColorBuffer(bool value);
	void SetClearDepthBuffer(bool value);
	void SetBackgroundColor(const Color &value);
	// These three store max(value, 0): a negative value or a NaN becomes 0.
	void SetAmbientIntensity(float value);
	void SetFogNear(float value);
	void SetFogFar(float value);
	void SetAmbientColor(const Color &value);
	void SetFogColor(const Color &value);

private:
	float time_of_day = 0.5f;
	bool clear_color_buffer = true;
	bool clear_depth_buffer = true;
	Color background_color{0.f, 0.f, 0.f, 1.f};
	float ambient_intensity = 1.f;
	Color ambient_color{0.f, 0.f, 0.f, 1.f};
	Color fog_color{0.f, 0.f, 0.f, 1.f};
	float fog_near = 0.f;
	float fog_far = 0.f;
};

} // namespace qn
