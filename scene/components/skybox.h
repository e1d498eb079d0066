#pragma once

#include "scene/graph/component.h"

namespace qn {

class GpuShader;
class Texture;

// The sky drawn behind everything: a shader blending two texture layers.
class Skybox : public Component, public std::enable_shared_from_this<Skybox> {
public:
	std::string GetTypeName() const override { return "Skybox"; }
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
