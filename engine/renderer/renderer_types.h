#pragma once

// The renderer's types as the type registry knows them. A texture or shader field is stored in
// a document as the resource's name (its path) and read back by loading that path through the
// open renderer.

#include "engine/renderer/gpu_buffer.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/render_target.h"
#include "engine/renderer/renderer.h"
#include "engine/renderer/texture.h"
#include "reflection/type_interfaces.h"
#include "reflection/type_registry.h"

#include <memory>
#include <string>

QN_TYPE_NAME(qn::Renderer, "Renderer")
QN_TYPE_NAME(std::shared_ptr<qn::Renderer>, "std::shared_ptr<Renderer>")
QN_TYPE_NAME(qn::RenderTarget, "RenderTarget")
QN_TYPE_NAME(std::shared_ptr<qn::RenderTarget>, "std::shared_ptr<RenderTarget>")
QN_TYPE_NAME(qn::GpuBuffer, "GpuBuffer")
QN_TYPE_NAME(std::shared_ptr<qn::Texture>, "std::shared_ptr<Texture>")
QN_TYPE_NAME(std::shared_ptr<qn::GpuShader>, "std::shared_ptr<GpuShader>")
QN_TYPE_NAME(qn::Texture, "Texture")
QN_TYPE_NAME(qn::GpuShader, "GpuShader")

namespace qn {

// Stores a std::shared_ptr<T> (a texture or a shader) as the plain string of the resource's
// name; reading loads that name through the open renderer's cache. Paths are only ever opened
// through the engine's file system.
template <typename T> class RenderDataSerializer : public TypeSerializer {
public:
	explicit RenderDataSerializer(TypeRegistry *registry) : storage_type(registry->GetType("String")) {}

	// False, object unchanged, when the document has no such string or no renderer is open.
	bool Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
		const std::string &name) override;
	bool Write(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
		const std::string &name) override;
	Type *GetStorageType() override { return storage_type; }

	Type *storage_type;
};

// The cached texture or shader of that path through the open renderer (empty when none is
// open or the file does not exist). For hosts.
void TextureFromPath(std::shared_ptr<Texture> &out, const char *path);
void ShaderFromPath(std::shared_ptr<GpuShader> &out, const char *path);

} // namespace qn
