#pragma once

#include "scene/graph/component.h"

namespace qn {

class GpuShader;
class Texture;

// A sky background for a program to draw: a shader blending two cube texture layers (the core's
// "@core/shaders/skybox.isl" fits it). The engine itself never draws it, and the component
// registry has no entry for it, so only code makes one. Its setters follow the same deferral
// rule as Metadata's.
class Skybox : public Component, public std::enable_shared_from_this<Skybox> {
public:
	Skybox();

	std::string GetTypeName() const override { return "Skybox"; }
	std::string GetAspect() const override { return "Skybox"; }
	QN_COMPONENT_SHARED_PTR

	const std::shared_ptr<GpuShader> &GetShader() const { return shader; }
	const std::shared_ptr<Texture> &GetLayerA() const { return layer_a; }
	const std::shared_ptr<Texture> &GetLayerB() const { return layer_b; }
	void SetShader(const std::shared_ptr<GpuShader> &value);
	void SetLayerA(const std::shared_ptr<Texture> &value);
	void SetLayerB(const std::shared_ptr<Texture> &value);

private:
	std::shared_ptr<GpuShader> shader;
	std::shared_ptr<Texture> layer_a;
	std::shared_ptr<Texture> layer_b;
};

} // namespace qn
