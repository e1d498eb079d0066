/*
 * Turns a material into document scopes and back through reflection. Write and Read mirror each
 * other: the shader path, then one "Value" scope per value, whose type and sampling settings go
 * through the serializers of their registered types while the value itself travels as source text.
 * Both sides must use the same scope and entry names.
 */
#include "engine/assets/material_document.h"

#include "engine/assets/geometry_reflection.h"
#include "reflection/document.h"
#include "reflection/serialization.h"

namespace qn {

namespace {

const std::string kType("Type");
const std::string kConfig("TextureUnitConfig");

// Falls back to the process-wide registry when the type is null or carries no registry of its own.
TypeRegistry *RegistryOf(Type *type) { return type && type->registry ? type->registry : g_type_registry; }

} // namespace

bool MaterialTypeSerializer::Write(DocumentWriter &writer, const void *object, Type *type,
	SerializationContext *context, const std::string &) {
	const Material &material = *static_cast<const Material *>(object);
	TypeRegistry &registry = *RegistryOf(type);
	Type *shader_type = registry.GetType<ShaderType>();
	Type *config_type = registry.GetType<TextureUnitConfig>();
	DocumentScopeGuard guard(writer, "Material");
	if (!material.shader.empty() && !writer.WriteString("Shader", material.shader))
		return false;
	DocumentScopeGuard values(writer, "MaterialValues");
	for (const Material::Value &value : material.values) {
		DocumentScopeGuard entry(writer, "Value");
		writer.WriteString("Name", value.name);
		Serialize(writer, &value.type, shader_type, context, kType);
		writer.WriteString("Value", ShaderValueToSource(value, value.type, true));
		// Declared after the entry guard, so it is destroyed first and the sampling scope closes
		// inside its value.
		DocumentScopeGuard config(writer, kConfig);
		Serialize(writer, &value.config, config_type, context, kConfig);
	}
	return true;
}

bool MaterialTypeSerializer::Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
	const std::string &) {
	Material &material = *static_cast<Material *>(object);
	TypeRegistry &registry = *RegistryOf(type);
	Type *shader_type = registry.GetType<ShaderType>();
	Type *config_type = registry.GetType<TextureUnitConfig>();
	if (!reader.EnterScope("Material"))
		return false;
	reader.ReadString("Shader", material.shader);
	for (bool in_child = reader.EnterFirstChildScope(); in_child; in_child = reader.EnterNextSiblingScope()) {
		if (reader.GetScopeName() != "MaterialValues")
			continue;
		for (bool in_value = reader.EnterFirstChildScope(); in_value; in_value = reader.EnterNextSiblingScope()) {
			if (reader.GetScopeName() != "Value")
				continue;
			// Added before its fields are read, so they go straight into the list's element;
			// nothing else is appended while this reference is in use.
			Material::Value &value = material.values.emplace_back();
			reader.ReadString("Name", value.name);
			// The text can be parsed only once the type is known. An entry without a readable type
			// skips its text and sampling but stays in the list.
			if (!Deserialize(reader, &value.type, shader_type, context, kType))
				continue;
			std::string text;
			if (reader.ReadString("Value", text))
				ShaderValueFromSource(text, value, value.type, true);
			if (reader.EnterScope(kConfig)) {
				Deserialize(reader, &value.config, config_type, context, kConfig);
				reader.ExitScope();
			}
		}
	}
	return reader.ExitScope();
}

} // namespace qn
