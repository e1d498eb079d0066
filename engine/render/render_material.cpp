#include "engine/render/render_material.h"

#include "engine/assets/asset_files.h"
#include "engine/assets/material.h"
#include "engine/render/render_system.h"
#include "engine/render/surface_shader.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/texture.h"
#include "engine/shader/shader.h"
#include "foundation/format.h"
#include "foundation/log.h"

#include <cstring>

namespace qn {

namespace {

// The compiled form of a material value or a surface default. Without an open renderer no
// texture can be loaded; the numbers and the sampling are still taken.
ShaderValue make_value(ShaderType type, const ShaderSourceValue *source) {
	ShaderValue value;
	if (Renderer *renderer = g_renderer) {
		LoadShaderValue(value, *renderer, type, source);
	} else if (source) {
		std::memcpy(value.data, source->data, sizeof(value.data));
		value.config = source->config;
	}
	return value;
}

// The number of words of a value of that type that a material stores; textures store a path.
size_t stored_words(ShaderType type) {
	switch (type) {
	case ShaderType::mat3: return 9;
	case ShaderType::mat4: return 16;
	default: return 4;
	}
}

} // namespace

bool RenderMaterial::IsDone() const {
	if (!GpuResource::IsDone())
		return false;
	if (!surface_shader)
		return true;
	if (!surface_shader->IsDone())
		return false;
	for (const ShaderValue &value : values)
		if (value.texture && !value.texture->IsDone())
			return false;
	return true;
}

int RenderMaterial::Create(RenderSystem &render_system, const std::shared_ptr<Material> &material) {
	debug(format("Create render material '%1'").arg(name));
	const std::string path = material && !material->shader.empty() ? material->shader : std::string(DefaultSurfacePath);
	std::shared_ptr<SurfaceShader> surface = render_system.LoadSurfaceShader(path, true);
	if (!surface)
		warn(format("Failed to load surface shader '%1' for material '%2'").arg(path).arg(name));
	SetSurfaceShader(std::move(surface), material);
	return 0;
}

void RenderMaterial::SetSurfaceShader(std::shared_ptr<SurfaceShader> surface, std::shared_ptr<Material> material) {
	surface_shader = surface;
	if (!surface) {
		SetFailed();
		return;
	}
	// The surface may finish long after this material was dropped (a purge, a scene unloaded
	// while its surfaces compile): the callback holds the material weakly and then does nothing.
	std::weak_ptr<GpuResource> weak = weak_from_this();
	surface->CallWhenDone([weak, material = std::move(material)] {
		if (std::shared_ptr<GpuResource> self = weak.lock())
			static_cast<RenderMaterial &>(*self).UpdateValues(material);
	});
}

void RenderMaterial::UpdateValues(const std::shared_ptr<Material> &material) {
	const std::shared_ptr<SurfaceShader> surface = surface_shader;
	const std::shared_ptr<ShaderVariableTable> table = surface ? surface->variables : nullptr;
	const size_t count = table ? table->inputs.size() : 0;
	if (!material && values.size() == count) {
		SetReady();
		return;
	}
	values.clear();
	values.reserve(count);
	for (size_t i = 0; i < count; ++i) {
		const ShaderInput &input = *table->inputs[i];
		const Material::Value *own = material ? material->GetValue(input.name) : nullptr;
		values.push_back(own ? make_value(own->type, own) : make_value(input.type, input.default_value.get()));
	}
	SetReady();
}

ShaderValue *RenderMaterial::GetValue(const std::string &value_name) {
	if (IsFailed() || !surface_shader || !surface_shader->variables)
		return nullptr;
	const auto &inputs = surface_shader->variables->inputs;
	for (size_t i = 0; i < inputs.size(); ++i)
		if (inputs[i] && inputs[i]->name == value_name)
			return i < values.size() ? &values[i] : nullptr;
	return nullptr;
}

void RenderMaterial::Free() {
	SetNotReady();
	surface_shader.reset();
	values.clear();
}

std::shared_ptr<RenderMaterial> RenderMaterial::Clone() const {
	auto copy = std::make_shared<RenderMaterial>(name);
	copy->surface_shader = surface_shader;
	copy->values = values;
	copy->SetReady();
	return copy;
}

void RenderMaterial::ToMaterial(Material &material) const {
	material.shader = surface_shader ? surface_shader->name : std::string();
	if (!surface_shader || !surface_shader->variables)
		return;
	const auto &inputs = surface_shader->variables->inputs;
	for (size_t i = 0; i < inputs.size() && i < values.size(); ++i) {
		const ShaderInput &input = *inputs[i];
		Material::Value *record = material.GetValue(input.name);
		if (!record) {
			record = &material.values.emplace_back();
			record->name = input.name;
		}
		record->type = input.type;
		const ShaderValue &value = values[i];
		if (IsTextureType(input.type))
			record->texture_path = value.texture ? value.texture->name : std::string();
		else
			std::memcpy(record->data, value.data, stored_words(input.type) * sizeof(ShaderDataWord));
	}
}

bool SaveRenderMaterial(const RenderMaterial &material, const std::string &path) {
	// Starting from the stored document keeps the values its surface does not declare.
	Material asset;
	LoadMaterialFromFile(material.name, &asset, DocumentFormatUnknown, nullptr);
	material.ToMaterial(asset);
	return SaveMaterialToFile(path, asset, DocumentFormatUnknown, nullptr);
}

} // namespace qn
