#pragma once

#include "scene/graph/component.h"

namespace qn {

// The view a node looks through. A new camera reaches from 0.1 to 50000, further than what a
// document that leaves the planes out reads back (0.2 to 1000).
class Camera : public Component, public std::enable_shared_from_this<Camera> {
public:
	std::string GetTypeName() const override { return "Camera"; }
	QN_COMPONENT_SHARED_PTR

	float GetZoomFactor() const { return zoom_factor; }
	float GetZNear() const { return z_near; }
	float GetZFar() const { return z_far; }
	bool GetIsOrthographic() const { return is_orthographic; }
	float GetOrthographicSize() const { return orthographic_size; }

	void SetZoomFactor(float value);
	void SetZNear(float value);
	void SetZFar(float value);
	void SetIsOrthographic(bool value);
	void SetOrthographicSize(float value);

private:
	float zoom_factor = 3.2f;
	float z_near = 0.1f;
	float z_far = 50000.f;
	bool is_orthographic = false;
	float orthographic_size = 1.f;
};

} // namespace qn
