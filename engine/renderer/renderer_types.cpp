/*
 * Describes the renderer's types to the type registry and gives shared texture and shader fields a
 * string form. Declaration sets native names, factories and pointer accessors; serializer
 * registration is a separate step on the same registry entries. Reading a field goes from the
 * stored string through the open renderer to LoadTexture or LoadShader, the same calls the two
 * host functions at the end make.
 */
#include "engine/renderer/renderer_types.h"

#include "engine/renderer/renderer_registry.h"
#include "reflection/declare.h"
#include "reflection/document.h"

namespace qn {

namespace {

void DeclarePlainType(TypeRegistry &registry, const std::string &name, const std::string &native) {
	registry.GetType(name)->SetNativeName(native);
}

template <typename T>
void DeclareSharedPointerType(TypeRegistry &registry, const std::string &pointee) {
	Type *type = registry.GetType(GetTypeName<std::shared_ptr<T>>());
	type->SetFactory(new ConcreteTypeFactory<std::shared_ptr<T>>(type));
	type->size = int32_t(sizeof(std::shared_ptr<T>));
	// The prefix "std::shared_ptr<" is 16 characters long, so substr(16) keeps "Texture>" with its
	// closing bracket. The registered name must therefore be spelled with exactly that prefix.
	const std::string &name = GetTypeName<std::shared_ptr<T>>();
	// "std::shared_ptr<Texture>" -> "std::shared_ptr<qn::Texture>"
	type->SetNativeName("std::shared_ptr<qn::" + name.substr(16));
	// The pointee is looked up by name, and for Texture and GpuShader this happens before their
	// own native names are set. It relies on GetType giving the same entry for the same name each
	// time.
	type->SetSharedPtrAccessor(new ConcreteSharedPtrAccessor<T>(registry.GetType(pointee)));
}

// The unnamed pointer only selects the overload for T; it is passed as null and never read. The
// true asks for the cached resource, so fields that name the same path share one texture.
std::shared_ptr<Texture> LoadResource(Renderer &renderer, const std::string &path, Texture *) {
	return renderer.LoadTexture(path, true);
}

std::shared_ptr<GpuShader> LoadResource(Renderer &renderer, const std::string &path, GpuShader *) {
	return renderer.LoadShader(path, true);
}

} // namespace

void declare_renderer_types(TypeRegistry *registry) {
	if (!registry)
		return;
	DeclarePlainType(*registry, GetTypeName<Renderer>(), "qn::Renderer");
	DeclareSharedPointerType<Renderer>(*registry, GetTypeName<Renderer>());
	DeclarePlainType(*registry, GetTypeName<RenderTarget>(), "qn::RenderTarget");
	DeclareSharedPointerType<RenderTarget>(*registry, GetTypeName<RenderTarget>());
	DeclarePlainType(*registry, GetTypeName<GpuBuffer>(), "qn::GpuBuffer");
	DeclareSharedPointerType<Texture>(*registry, GetTypeName<Texture>());
	DeclareSharedPointerType<GpuShader>(*registry, GetTypeName<GpuShader>());
	DeclarePlainType(*registry, GetTypeName<Texture>(), "qn::Texture");
	DeclarePlainType(*registry, GetTypeName<GpuShader>(), "qn::GpuShader");
}

void RegisterRendererSerializers(TypeRegistry *registry) {
	if (!registry)
		return;
	registry->GetType(GetTypeName<std::shared_ptr<Texture>>())->SetSerializer(new RenderDataSerializer<Texture>(registry));
	registry->GetType(GetTypeName<std::shared_ptr<GpuShader>>())
		->SetSerializer(new RenderDataSerializer<GpuShader>(registry));
}

// The string is read before the renderer is checked, and the object is assigned only after both
// succeed.
template <typename T>
bool RenderDataSerializer<T>::Read(DocumentReader &reader, void *object, Type *, DeserializationContext *,
	const std::string &name) {
	std::string path;
	if (!reader.ReadString(name, path))
		return false;
	// Copied once so that the null check and the load use the same pointer.
	Renderer *renderer = g_renderer;
	if (!renderer)
		return false; // nothing can load it: the field keeps its value
	*static_cast<std::shared_ptr<T> *>(object) = LoadResource(*renderer, path, static_cast<T *>(nullptr));
	// True means that the string was read and a load was requested. The pointer may still be null,
	// as LoadTexture returns for a missing file, or may refer to a texture whose content has not
	// arrived yet.
	return true;
}

template <typename T>
bool RenderDataSerializer<T>::Write(DocumentWriter &writer, const void *object, Type *, SerializationContext *,
	const std::string &name) {
	const std::shared_ptr<T> &resource = *static_cast<const std::shared_ptr<T> *>(object);
	// A null pointer is written as an empty string, so the field is present in the document either
	// way.
	return writer.WriteString(name, resource ? resource->name : std::string());
}

// The member bodies live in this source file, so other files can link only against the
// instantiations listed here. A further resource type needs its own line and a LoadResource
// overload.
template class RenderDataSerializer<Texture>;
template class RenderDataSerializer<GpuShader>;

// out is overwritten in every case: a null path or no open renderer clears it and drops the
// reference it held.
void TextureFromPath(std::shared_ptr<Texture> &out, const char *path) {
	Renderer *renderer = g_renderer;
	out = renderer && path ? renderer->LoadTexture(path, true) : nullptr;
}

void ShaderFromPath(std::shared_ptr<GpuShader> &out, const char *path) {
	Renderer *renderer = g_renderer;
	out = renderer && path ? renderer->LoadShader(path, true) : nullptr;
}

} // namespace qn
