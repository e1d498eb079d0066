#pragma once

#include "foundation/color.h"
#include "scene/graph/component.h"

namespace qn {

// The scene's background, ambient light and fog. The renderable system copies these into the
// render system before each frame; a scene without one draws with black and no fog.
class Environment : public Component, public std::enable_shared_from_this<Environment> {
public:
	std::string GetTypeName() const override { return "Environment"; }
	QN_COMPONENT_SHARED_PTR

	const Color &GetBackgroundColor() const { return background_color; }
	float GetTimeOfDay() const { return time_of_day; }
	const Color &GetAmbientColor() const { return ambient_color; }
	float GetAmbientIntensity() const { return ambient_intensity; }
	const Color &GetFogColor() const { return fog_color; }
	float GetFogNear() const { return fog_near; }
	float GetFogFar() const { return fog_far; }

	void SetBackgroundColor(const Color &value);
	void SetTimeOfDay(float value);
	void SetAmbientColor(const Color &value);
	void SetAmbientIntensity(float value);
	void SetFogColor(const Color &value);
	void SetFogNear(float value);
	void SetFogFar(float value);

private:
	Color background_color{0.f, 0.f, 0.f, 1.f};
	float time_of_day = 0.5f;
	Color ambient_color{0.f, 0.f, 0.f, 1.f};
	float ambient_intensity = 1.f;
	Color fog_color{0.f, 0.f, 0.f, 1.f};
	float fog_near = 0.f;
	float fog_far = 0.f;
};

} // namespace qn
