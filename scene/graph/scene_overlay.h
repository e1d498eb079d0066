#pragma once

#include "scene/graph/component.h"

#include <memory>
#include <string>

namespace qn {

// A component that draws over the scene's frame (debug drawing and the like). This first form is
// what the reflected scene types reach; the drawing comes with the debug UI.
class SceneOverlay : public Component, public std::enable_shared_from_this<SceneOverlay> {
public:
	std::string GetTypeName() const override { return "SceneOverlay"; }
	QN_COMPONENT_SHARED_PTR
};

// An overlay of simple shapes, drawn flat over the frame or in the scene's 3D space.
class SimpleGraphicSceneOverlay : public SceneOverlay {
public:
	explicit SimpleGraphicSceneOverlay(bool is_2d = true) : is_2d(is_2d) {}

	std::string GetTypeName() const override { return "SimpleGraphicSceneOverlay"; }

	bool GetIs2DOverlay() const { return is_2d; }
	// Deferred through the commit queue like every component setter.
	void SetIs2DOverlay(bool value);

private:
	bool is_2d;
};

} // namespace qn
