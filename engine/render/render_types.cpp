/*
 * Registers the render types with the type registry and turns shared pointers to geometries and
 * materials into path strings and back. One entry point fills in names, factories, sizes and
 * fields, the other attaches the serializers; both do nothing for a null registry. On reading, a
 * path string goes through the global render system to a loader picked by the resource type, and
 * on writing the resource's name goes out. The C string loaders at the end share that route, so
 * the check for a missing render system sits in one place.
 */
#include "engine/render/render_types.h"

#include "engine/assets/geometry_reflection.h"
#include "engine/render/render_geometry.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "reflection/declare.h"
#include "reflection/document.h"

namespace qn {

namespace {

// Sets names only. A type that the registry must be able to create also needs a factory and a
// size, which the caller adds, as is done for RenderPass.
Type *declare_plain(TypeRegistry &registry, const std::string &name, const std::string &native) {
	Type *type = registry.GetType(name);
	type->SetNativeName(native);
	return type;
}

// A shared pointer to T: an empty pointer made, shared on copy, and an accessor naming T.
template <typename T> void declare_shared_pointer(TypeRegistry &registry, const std::string &native) {
	Type *type = registry.GetType(GetTypeName<std::shared_ptr<T>>());
	type->SetNativeName(native);
	type->SetFactory(new ConcreteTypeFactory<std::shared_ptr<T>>(type));
	type->size = int32_t(sizeof(std::shared_ptr<T>));
	// T may not be declared yet: the pointer to RenderGeometry is registered before RenderGeometry
	// itself. This relies on GetType giving the same Type for a name both now and when its fields
	// are added later.
	type->SetSharedPtrAccessor(new ConcreteSharedPtrAccessor<T>(registry.GetType(GetTypeName<T>())));
}

void declare_render_material(TypeRegistry &registry) {
	Type *type = declare_plain(registry, GetTypeName<RenderMaterial>(), "qn::RenderMaterial");
	// A property with an accessor instead of a field offset, so that writing it runs
	// SetSurfaceShader and does not just overwrite the pointer.
	type->AddFieldWithDefault("Shader",
		new ClassProperty<RenderMaterial, std::shared_ptr<SurfaceShader>, RenderMaterialShaderAccessor>(),
		std::shared_ptr<SurfaceShader>());
}

void declare_render_geometry(TypeRegistry &registry) {
	using Materials = std::vector<std::shared_ptr<RenderMaterial>>;
	Type *vector = registry.GetType(GetTypeName<Materials>());
	vector->SetFactory(new ConcreteTypeFactory<Materials>(vector));
	vector->size = int32_t(sizeof(Materials));
	// The elements use the shared pointer's type, the same one that
	// declare_render_data_serializers gives a serializer.
	vector->SetContainerFactory(new StdVectorInterfaceFactory<std::shared_ptr<RenderMaterial>>(
		registry.GetType(GetTypeName<std::shared_ptr<RenderMaterial>>())));

	using G = RenderGeometry;
	Type *type = declare_plain(registry, GetTypeName<G>(), "qn::RenderGeometry");
	type->AddFieldWithDefault("LodProxy",
		new ClassField<G, std::shared_ptr<G>>(QN_FIELD_OFFSET(G, lod_proxy)), std::shared_ptr<G>());
	type->AddFieldWithDefault("LodDistance", new ClassField<G, float>(QN_FIELD_OFFSET(G, lod_distance)), 100.f);
	type->AddFieldWithDefault("ShadowProxy",
		new ClassField<G, std::shared_ptr<G>>(QN_FIELD_OFFSET(G, shadow_proxy)), std::shared_ptr<G>());
	// The member is the flag word as the asset stores it; the field shows it as the enum.
	static_assert(sizeof(G::flag) == sizeof(GeometryFlag));
	// The field reaches the member through its offset as a GeometryFlag, so a different size would
	// make it read and write neighbouring bytes.
	type->AddFieldWithDefault("Flag", new ClassField<G, GeometryFlag>(QN_FIELD_OFFSET(G, flag)), GeometryFlag(0));
	type->AddField("Materials", new ClassField<G, Materials>(QN_FIELD_OFFSET(G, materials)));
}

// The unnamed pointer only selects the overload for the resource type; it is null and must not be
// followed.
std::shared_ptr<RenderGeometry> load_by_path(RenderSystem &rs, const std::string &path, RenderGeometry *) {
	return rs.LoadGeometry(path, true);
}

std::shared_ptr<RenderMaterial> load_by_path(RenderSystem &rs, const std::string &path, RenderMaterial *) {
	return rs.LoadMaterial(path, true);
}

// Documents may be read before the host made its render system (tools, early scene loads):
// the value then cannot be resolved, which is said rather than followed through a null pointer.
template <typename T> std::shared_ptr<T> load_through_render_system(const std::string &path, bool &loaded) {
	RenderSystem *rs = g_render_system;
	// Tells only that a render system was there, not that the resource was found: a path without a
	// file gives true and an empty pointer.
	loaded = rs != nullptr;
	if (!rs) {
		warn(format("Failed to load render resource '%1': no render system").arg(path));
		return nullptr;
	}
	return load_by_path(*rs, path, static_cast<T *>(nullptr));
}

} // namespace

// The specializations must be declared before declare_render_data_serializers creates the
// serializers, because that instantiates the class. Their bodies can then follow further down.
template <>
bool RenderDataSerializer<RenderGeometry>::Read(DocumentReader &reader, void *object, Type *, DeserializationContext *,
	const std::string &name);
template <>
bool RenderDataSerializer<RenderMaterial>::Read(DocumentReader &reader, void *object, Type *, DeserializationContext *,
	const std::string &name);
template <>
bool RenderDataSerializer<RenderGeometry>::Write(DocumentWriter &writer, const void *object, Type *,
	SerializationContext *, const std::string &name);
template <>
bool RenderDataSerializer<RenderMaterial>::Write(DocumentWriter &writer, const void *object, Type *,
	SerializationContext *, const std::string &name);

void declare_render_system_types(TypeRegistry *registry) {
	if (!registry)
		return;
	TypeRegistry &r = *registry;
	declare_plain(r, GetTypeName<Renderable>(), "qn::Renderable");
	declare_plain(r, GetTypeName<RenderSystem>(), "qn::RenderSystem");
	declare_shared_pointer<RenderSystem>(r, "std::shared_ptr<qn::RenderSystem>");
	declare_plain(r, GetTypeName<RenderSystemAsync>(), "qn::RenderSystemAsync");
	// RenderSystemAsync is an incomplete type here. That is enough for the size of a shared
	// pointer and for an empty one, so the templates used must not need its definition.
	declare_shared_pointer<RenderSystemAsync>(r, "std::shared_ptr<qn::RenderSystemAsync>");
	Type *pass = declare_plain(r, GetTypeName<RenderPass>(), "qn::RenderPass");
	pass->SetFactory(new ConcreteTypeFactory<RenderPass>(pass));
	pass->size = int32_t(sizeof(RenderPass));
	declare_plain(r, GetTypeName<SurfaceShader>(), "qn::SurfaceShader");
	declare_shared_pointer<RenderGeometry>(r, "std::shared_ptr<qn::RenderGeometry>");
	declare_shared_pointer<RenderMaterial>(r, "std::shared_ptr<qn::RenderMaterial>");
	declare_shared_pointer<SurfaceShader>(r, "std::shared_ptr<qn::SurfaceShader>");
	declare_render_material(r);
	declare_render_geometry(r);
}

void declare_render_data_serializers(TypeRegistry *registry) {
	if (!registry)
		return;
	// The serializer belongs to the shared pointer's type, not to RenderGeometry, whose own fields
	// are declared separately.
	registry->GetType(GetTypeName<std::shared_ptr<RenderGeometry>>())
		->SetSerializer(new RenderDataSerializer<RenderGeometry>(registry));
	registry->GetType(GetTypeName<std::shared_ptr<RenderMaterial>>())
		->SetSerializer(new RenderDataSerializer<RenderMaterial>(registry));
}

namespace {

template <typename T>
bool read_render_resource(DocumentReader &reader, void *object, const std::string &name) {
	std::string path;
	// A failed read warns with the field's name, since no path is known yet, and leaves the object
	// untouched.
	if (!reader.ReadString(name, path)) {
		warn(format("Failed to load render resource '%1'").arg(name));
		return false;
	}
	bool loaded = false;
	// With a render system present, even an empty result is stored: a path without a file replaces
	// the old resource with an empty pointer and the read still returns true.
	std::shared_ptr<T> resource = load_through_render_system<T>(path, loaded);
	if (!loaded)
		return false; // the field keeps its value
	*static_cast<std::shared_ptr<T> *>(object) = std::move(resource);
	return true;
}

template <typename T>
bool write_render_resource(DocumentWriter &writer, const void *object, const std::string &name) {
	const std::shared_ptr<T> &resource = *static_cast<const std::shared_ptr<T> *>(object);
	// The parameter is the key in the document, while the resource's own name is the path that
	// reading hands to the loader. An empty pointer is written as an empty string, not skipped.
	return writer.WriteString(name, resource ? resource->name : std::string());
}

} // namespace

template <>
bool RenderDataSerializer<RenderGeometry>::Read(DocumentReader &reader, void *object, Type *, DeserializationContext *,
	const std::string &name) {
	return read_render_resource<RenderGeometry>(reader, object, name);
}

template <>
bool RenderDataSerializer<RenderMaterial>::Read(DocumentReader &reader, void *object, Type *, DeserializationContext *,
	const std::string &name) {
	return read_render_resource<RenderMaterial>(reader, object, name);
}

template <>
bool RenderDataSerializer<RenderGeometry>::Write(DocumentWriter &writer, const void *object, Type *,
	SerializationContext *, const std::string &name) {
	return write_render_resource<RenderGeometry>(writer, object, name);
}

template <>
bool RenderDataSerializer<RenderMaterial>::Write(DocumentWriter &writer, const void *object, Type *,
	SerializationContext *, const std::string &name) {
	return write_render_resource<RenderMaterial>(writer, object, name);
}

std::shared_ptr<RenderGeometry> LoadRenderGeometryByPath(const char *path) {
	bool loaded = false;
	// Null is tested before the conversion to std::string, which is undefined for a null pointer.
	// A null path gives an empty result without a warning, and the flag is dropped, so callers see
	// the same empty pointer for every failure.
	return path ? load_through_render_system<RenderGeometry>(path, loaded) : nullptr;
}

std::shared_ptr<RenderMaterial> LoadRenderMaterialByPath(const char *path) {
	bool loaded = false;
	return path ? load_through_render_system<RenderMaterial>(path, loaded) : nullptr;
}

// Returns a copy, so the caller shares ownership of the shader while holding it.
std::shared_ptr<SurfaceShader> RenderMaterialShaderAccessor::read(const RenderMaterial &material) {
	return material.surface_shader;
}

void RenderMaterialShaderAccessor::write(RenderMaterial &material, const std::shared_ptr<SurfaceShader> &surface) {
	material.SetSurfaceShader(surface, nullptr);
}

} // namespace qn
