/*
 * Saves a scene, or a selection of nodes, as a document and reads it back, together with the side
 * files of its decorators. Nodes are written under their uid, and parent links, bones, the current
 * camera and node references name them by that uid alone. Reading fills the context's uid table
 * from the Nodes section and resolves the other uids against it, so the hierarchy, skeletons and
 * state must follow Nodes in the document. The context also carries the nesting depth, which
 * decides what an instantiated document may contribute, and the folder of the side files.
 */
#include "scene/documents/scene_serializer.h"

#include "engine/render/render_system.h"
#include "files/file_system.h"
#include "files/path.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/uuid.h"
#include "reflection/binary_document.h"
#include "reflection/document_factory.h"
#include "reflection/type_registry.h"
#include "scene/animation/anim_take.h"
#include "scene/components/decorator.h"
#include "scene/components/instance.h"
#include "scene/components/object.h"
#include "scene/components/script.h"
#include "scene/components/transform.h"
#include "scene/documents/scene_takes.h"
#include "scene/documents/scene_type_names.h"
#include "scene/graph/component.h"
#include "scene/graph/component_registry.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"

#include <algorithm>
#include <limits>

namespace qn {

namespace {

// The names act as a type check: a serializer compares the context's name with one of them before
// it casts the context to the scene's own class, so no other context class may answer the same
// name.
const std::string kSceneWriteContext = "SceneSerializationContext";
const std::string kSceneReadContext = "SceneDeserializationContext";

// Whether a node of the scene goes into documents: not one an instantiation made (reading the
// document again remakes it from its Instance component) and not one flagged to stay out.
bool IsWritten(const Node &node) {
	return !node.GetDoNotSerialize() && !node.GetInstantiatedByNode() && !node.GetInstantiatedByScene();
}

// The component as an object of its registered type, with that type; null when the registry
// does not know the kind as a component.
void *AsRegisteredType(TypeRegistry &registry, Component &component, Type *&type) {
	type = registry.FindType(component.GetTypeName());
	Type *base = registry.FindType("Component");
	if (!type || !base)
		return nullptr;
	// Serialization treats the pointer as an object of `type`, whose address can differ from that
	// of its Component base. The registry's downcast makes that adjustment; Component itself needs
	// none.
	return type == base ? static_cast<void *>(&component) : type->DownCast(&component, base);
}

// Writing.

void WriteComponents(DocumentWriter &writer, TypeRegistry &registry, const std::vector<std::shared_ptr<Component>> &components,
                     SerializationContext *context) {
	DocumentScopeGuard list(writer, "Components");
	if (!list.entered)
		return;
	for (const auto &component : components) {
		if (!component || component->GetDoNotSerialize())
			continue;
		Type *type = nullptr;
		void *object = AsRegisteredType(registry, *component, type);
		if (!object)
			continue;
		// The scope name doubles as the kind: ReadComponents passes it to CreateComponent, so a
		// type's registered name has to match the kind that creates it.
		DocumentScopeGuard scope(writer, type->name);
		if (scope.entered)
			Serialize(writer, object, type, context, std::string());
	}
}

void WriteNodes(DocumentWriter &writer, TypeRegistry &registry, const std::vector<std::shared_ptr<Node>> &nodes,
                SerializationContext *context) {
	DocumentScopeGuard list(writer, "Nodes");
	Type *node_type = registry.FindType("Node");
	if (!list.entered || !node_type)
		return;
	for (const auto &node : nodes) {
		if (!node || !IsWritten(*node))
			continue;
		DocumentScopeGuard scope(writer, "Node");
		if (!scope.entered)
			continue;
		// The uid is stored beside the node's fields and not as one of them, because pass 1 of
		// ReadNodes needs it before there is a node to fill.
		writer.WriteUnsigned("Uid", node->GetUid());
		if (Serialize(writer, node.get(), node_type, context, std::string()))
			WriteComponents(writer, registry, node->GetComponents(), context);
	}
}

// Links form a section of their own so that a child may precede its parent in the node list. Roots
// and nodes without a transform get none. The parent is not checked with IsWritten: a selection of
// node 7 without its parent 3 still writes the link 7 to 3, and ReadHierarchy drops it when uid 3
// is not in its table.
void WriteHierarchy(DocumentWriter &writer, const std::vector<std::shared_ptr<Node>> &nodes) {
	DocumentScopeGuard list(writer, "NodeHierarchy");
	if (!list.entered)
		return;
	for (const auto &node : nodes) {
		if (!node || !IsWritten(*node))
			continue;
		const std::shared_ptr<Transform> transform = node->GetTransform();
		const std::shared_ptr<Node> parent = transform ? transform->GetParent() : nullptr;
		if (!parent)
			continue;
		DocumentScopeGuard link(writer, "Link");
		if (!link.entered)
			continue;
		writer.WriteUnsigned("Node", node->GetUid());
		writer.WriteUnsigned("Parent", parent->GetUid());
	}
}

void WriteSkeletons(DocumentWriter &writer, const std::vector<std::shared_ptr<Node>> &nodes) {
	DocumentScopeGuard list(writer, "Skeletons");
	if (!list.entered)
		return;
	for (const auto &node : nodes) {
		if (!node || !IsWritten(*node))
			continue;
		const auto object = std::dynamic_pointer_cast<Object>(node->GetComponent("Object"));
		if (!object || !object->HasSkeleton())
			continue;
		DocumentScopeGuard skeleton(writer, "Node");
		if (!skeleton.entered)
			continue;
		writer.WriteUnsigned("Uid", node->GetUid());
		for (unsigned i = 0; i < object->GetBoneCount(); ++i) {
			const std::shared_ptr<Node> &bone_node = object->GetBone(i);
			// Empty entries are left out and the written index keeps the others in place: with
			// bones 0 and 2 set and 1 empty, two scopes are written, with Index 0 and Index 2.
			if (!bone_node)
				continue;
			DocumentScopeGuard bone(writer, "Bone");
			if (!bone.entered)
				continue;
			writer.WriteUnsigned("Index", i);
			writer.WriteUnsigned("Uid", bone_node->GetUid());
		}
	}
}

void WriteState(DocumentWriter &writer, const Scene &scene) {
	DocumentScopeGuard state(writer, "State");
	if (!state.entered || !scene.GetCurrentCamera())
		return;
	DocumentScopeGuard camera(writer, "CurrentCamera");
	if (camera.entered)
		writer.WriteUnsigned("Uid", scene.GetCurrentCamera()->GetUid());
}

// Reading.

// The children of a "Components" scope, each made by the registry kind of its name and read as
// that kind's type, then handed to `attach`.
template <typename Attach>
void ReadComponents(DocumentReader &reader, TypeRegistry &registry, SceneDeserializationContext &context, Attach attach) {
	ForEachChildScope(reader, [&](const std::string &kind) {
		const std::shared_ptr<Component> component = CreateComponent(kind);
		// An unknown kind is skipped alone; returning true lets the walk go on to the next
		// component.
		if (!component)
			return true;
		Type *type = nullptr;
		if (void *object = AsRegisteredType(registry, *component, type))
			Deserialize(reader, object, type, &context, std::string());
		// An Instance learns how deeply this read is nested before it is attached. The clamp comes
		// before the unsigned cast, where a depth of -1 would otherwise turn into 4294967295.
		if (kind == "Instance")
			if (auto *instance = dynamic_cast<Instance *>(component.get()))
				instance->SetDepth(uint32_t(std::max(context.depth, 0)));
		// Reached even when the registry has no type for the kind; the component is then attached
		// with the values it was created with.
		attach(component);
		return true;
	});
}

// Whether the "Node" scope the reader is in is one to read: it has a uid, and above depth 0 it
// is not marked to stay out of instantiations.
bool ReadNodeUid(DocumentReader &reader, const SceneDeserializationContext &context, uint32_t &uid) {
	bool do_not_instantiate = false;
	if (context.depth > 0 && reader.ReadBool("DoNotInstantiate", do_not_instantiate) && do_not_instantiate)
		return false;
	return reader.ReadUnsigned("Uid", uid);
}

void ReadNodes(DocumentReader &reader, TypeRegistry &registry, Scene &scene, SceneDeserializationContext &context) {
	// Pass 1 makes every node of the scope, so that node references between them resolve
	// whatever their order. A uid already taken (by this scope or an earlier one of the same
	// read) keeps its first node: the later scope is skipped.
	struct Entry {
		bool read;
		uint32_t uid;
	};
	std::vector<Entry> entries; // one per "Node" scope, in order
	ForEachChildScope(reader, [&](const std::string &name) {
		if (name != "Node")
			return true;
		uint32_t uid = 0;
		bool read = ReadNodeUid(reader, context, uid);
		if (read && context.uid_table.count(uid)) {
			std::string node_name;
			reader.ReadString("Name", node_name);
			warn(format("Node uid %1 appears more than once in the document; node '%2' is skipped").arg(uid).arg(node_name));
			read = false;
		}
		if (read)
			context.uid_table[uid] = std::make_shared<Node>();
		// Skipped scopes get an entry too, so that pass 2 can match entries to scopes by counting.
		// With uids 5, 5 and 8 the entries are read, skipped and read, and the third scope still
		// finds uid 8.
		entries.push_back({read, uid});
		return true;
	});
	// Pass 2 fills them and hands them to the scene.
	Type *node_type = registry.FindType("Node");
	size_t index = 0;
	// Walks the same children again, in the same order as pass 1. `index` advances on "Node"
	// scopes only, just as pass 1 added entries for those only.
	ForEachChildScope(reader, [&](const std::string &name) {
		if (name != "Node" || index >= entries.size())
			return true;
		const Entry entry = entries[index++];
		if (!entry.read)
			return true;
		// The node made in pass 1 is filled in place and not replaced, so that a reference
		// resolved earlier, by a node read before this one, points to the finished node.
		const std::shared_ptr<Node> node = context.uid_table[entry.uid];
		if (node_type)
			Deserialize(reader, node.get(), node_type, &context, std::string());
		ForEachChildScope(reader, [&](const std::string &child) {
			if (child == "Components")
				ReadComponents(reader, registry, context,
				               [&node](const std::shared_ptr<Component> &component) { node->AddComponent(component, -1); });
			return true;
		});
		// The node joins the scene with its fields and components in place, but without its
		// parent, which ReadHierarchy sets later.
		scene.AddNode(node);
		return true;
	});
	// The figure is the size of the context's table, so it includes nodes of earlier scopes read
	// with the same context.
	debug(format("%1 node(s) loaded").arg(uint32_t(context.uid_table.size())));
}

// Looks only in the table of this context, not in the scene, so a uid in the document cannot pick
// up a node that was in the scene before. Null is an ordinary answer, for instance for a node that
// was marked to stay out of instantiations; callers then drop the link, bone or reference.
std::shared_ptr<Node> FindNode(const SceneDeserializationContext &context, uint32_t uid) {
	const auto found = context.uid_table.find(uid);
	return found == context.uid_table.end() ? nullptr : found->second;
}

void ReadHierarchy(DocumentReader &reader, const SceneDeserializationContext &context) {
	ForEachChildScope(reader, [&](const std::string &) {
		uint32_t child_uid = 0, parent_uid = 0;
		if (!reader.ReadUnsigned("Node", child_uid) || !reader.ReadUnsigned("Parent", parent_uid))
			return true;
		const std::shared_ptr<Node> child = FindNode(context, child_uid), parent = FindNode(context, parent_uid);
		if (!child || !parent)
			return true;
		// Parents are given through the transform, so a link whose child has none is ignored.
		if (const std::shared_ptr<Transform> transform = child->GetTransform())
			transform->SetParent(parent);
		return true;
	});
}

// One skeleton: sized from the highest bone index read plus one (a skeleton written with empty
// entries has fewer "Bone" scopes than bones), each index below kMaxDocumentSkeletonBones.
void ReadSkeleton(DocumentReader &reader, Object &object, const SceneDeserializationContext &context) {
	struct Bone {
		uint32_t index;
		std::shared_ptr<Node> node;
	};
	std::vector<Bone> bones;
	uint32_t count = 0;
	ForEachChildScope(reader, [&](const std::string &name) {
		if (name != "Bone")
			return true;
		uint32_t index = 0, uid = 0;
		if (!reader.ReadUnsigned("Index", index) || !reader.ReadUnsigned("Uid", uid))
			return true;
		// Checked before the index counts toward the size, so that a document cannot ask for an
		// arbitrarily large skeleton and `index + 1` below cannot wrap to 0.
		if (index >= kMaxDocumentSkeletonBones) {
			warn(format("Bone index %1 is beyond the %2 bones a skeleton may have; the bone is skipped")
			         .arg(index)
			         .arg(kMaxDocumentSkeletonBones));
			return true;
		}
		// Counted before the node is looked up, so a bone whose node is unknown still has its
		// place: indices 0 and 2 give a count of 3 whether or not their uids resolve.
		count = std::max(count, index + 1);
		if (std::shared_ptr<Node> node = FindNode(context, uid))
			bones.push_back({index, std::move(node)});
		return true;
	});
	// The size is known only after the last "Bone" scope, since indices may come in any order.
	// That is why the bones are collected first and set once the skeleton has room for them.
	object.SetBoneCount(count);
	for (auto &bone : bones)
		object.SetBone(bone.index, std::move(bone.node));
}

void ReadSkeletons(DocumentReader &reader, const SceneDeserializationContext &context) {
	ForEachChildScope(reader, [&](const std::string &) {
		uint32_t uid = 0;
		if (!reader.ReadUnsigned("Uid", uid))
			return true;
		const std::shared_ptr<Node> node = FindNode(context, uid);
		if (!node)
			return true;
		if (const std::shared_ptr<Object> object = node->GetObject())
			ReadSkeleton(reader, *object, context);
		return true;
	});
}

void ReadState(DocumentReader &reader, Scene &scene, const SceneDeserializationContext &context) {
	DocumentReaderScopeGuard camera(reader, "CurrentCamera");
	uint32_t uid = 0;
	// A state without a camera is normal, as WriteState leaves the scope out when the scene has
	// none. The scene then keeps the camera it has.
	if (!camera.entered || !reader.ReadUnsigned("Uid", uid))
		return;
	if (std::shared_ptr<Node> node = FindNode(context, uid))
		scene.SetCurrentCamera(std::move(node));
}

void ReadTakes(DocumentReader &reader, Scene &scene, SceneDeserializationContext &context) {
	ForEachChildScope(reader, [&](const std::string &name) {
		if (name != "Take")
			return true;
		std::shared_ptr<AnimTake> take = ReadTake(reader);
		if (!take)
			return false; // a take whose anims do not read ends the list
		// Marks takes that came in through an instantiation. SceneSerializer::Write leaves these
		// out, so saving the outer scene does not copy them into its document.
		take->instantiated = context.depth > 0;
		scene.GetTakes().push_back(take);
		// The scene and the context share the take; the context's list tells the caller which
		// takes came from this read.
		context.takes.push_back(std::move(take));
		return true;
	});
}

} // namespace

// Contexts.

SceneSerializationContext::SceneSerializationContext(std::shared_ptr<RenderSystem> render_system)
	: render_system(std::move(render_system)) {}

const std::string &SceneSerializationContext::GetName() const { return kSceneWriteContext; }

SceneDeserializationContext::SceneDeserializationContext(std::shared_ptr<RenderSystem> render_system, int32_t depth)
	: render_system(std::move(render_system)), depth(depth) {}

const std::string &SceneDeserializationContext::GetName() const { return kSceneReadContext; }

// The nodes come in the table's iteration order, which need not be their order in the document.
std::vector<std::shared_ptr<Node>> SceneDeserializationContext::GetNodes() const {
	std::vector<std::shared_ptr<Node>> nodes;
	nodes.reserve(uid_table.size());
	for (const auto &[uid, node] : uid_table)
		nodes.push_back(node);
	return nodes;
}

// The scene.

bool SceneSerializer::Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
                           const std::string &) {
	debug("Deserialize scene");
	if (!object || !type || !context || context->GetName() != kSceneReadContext)
		return false;
	auto &read = static_cast<SceneDeserializationContext &>(*context);
	Scene &scene = *static_cast<Scene *>(object);
	TypeRegistry &registry = *type->registry;

	// Both roots share the code below: "Scene" from a full save and "Selection" from
	// SerializeSelection, which simply lacks some of the sections.
	const bool whole_scene = reader.EnterScope("Scene");
	if (!whole_scene && !reader.EnterScope("Selection"))
		return false;
	// Emitted before any section is read, and only for a scene document at the top level: neither
	// a pasted selection nor an instantiated document triggers it.
	if (whole_scene && read.depth == 0)
		scene.deserialization_signal.Emit(reader, context, scene);
	Scene::SetLoading(scene, true);

	ForEachChildScope(reader, [&](const std::string &name) {
		if (name == "Components") {
			// Scene components and the current camera belong to the outermost scene. At depth 1 or
			// more a document adds only its nodes, their links and skeletons, and its takes.
			if (read.depth == 0)
				ReadComponents(reader, registry, read,
				               [&scene](const std::shared_ptr<Component> &component) { scene.AddSceneComponent(component, -1); });
		} else if (name == "Nodes") {
			ReadNodes(reader, registry, scene, read);
		} else if (name == "NodeHierarchy") {
			ReadHierarchy(reader, read);
		} else if (name == "Skeletons") {
			ReadSkeletons(reader, read);
		} else if (name == "State") {
			if (read.depth == 0)
				ReadState(reader, scene, read);
		} else if (name == "Takes") {
			ReadTakes(reader, scene, read);
		}
		return true;
	});

	// The loading flag is lowered from the scene's call queue, so the scene counts as loading
	// until that queue runs, not just until this method returns. The weak pointer keeps the queued
	// call from holding the scene alive through its own queue.
	scene.call_queue.push([weak = scene.weak_from_this()] {
		if (const std::shared_ptr<Scene> owner = weak.lock())
			Scene::SetLoading(*owner, false);
	});
	// Entries skipped on the way do not fail the read; the result here is only whether the root
	// scope could be left.
	return reader.ExitScope();
}

bool SceneSerializer::Write(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
                            const std::string &) {
	if (!object || !type || !context || context->GetName() != kSceneWriteContext)
		return false;
	Scene &scene = *const_cast<Scene *>(static_cast<const Scene *>(object));
	TypeRegistry &registry = *type->registry;

	DocumentScopeGuard root(writer, "Scene");
	if (!root.entered)
		return false;
	// Emitted inside the root scope and ahead of the sections, so whatever a handler writes to the
	// document precedes the components and nodes.
	scene.serialization_signal.Emit(writer, context, scene);
	WriteComponents(writer, registry, scene.GetSceneComponents(), context);
	WriteNodes(writer, registry, scene.GetNodes(), context);
	WriteHierarchy(writer, scene.GetNodes());
	WriteSkeletons(writer, scene.GetNodes());
	WriteState(writer, scene);
	{
		// The block ends the "Takes" scope before the root is left below; scopes have to close
		// from the inside out.
		DocumentScopeGuard takes(writer, "Takes");
		if (!takes.entered)
			return false;
		for (const auto &take : scene.GetTakes())
			if (take && !take->instantiated && !WriteTake(writer, *take))
				return false;
	}
	// Left explicitly because the result is needed as the return value, which the guard's
	// destructor could not deliver.
	return root.Leave();
}

bool SerializeSelection(DocumentWriter &writer, const std::vector<std::shared_ptr<Node>> &nodes,
                        SerializationContext *context) {
	TypeRegistry *registry = g_type_registry;
	if (!registry)
		return false;
	// A selection holds nodes, links and skeletons only: no scene components, state or takes, and
	// no signal is emitted. The filter of IsWritten still applies, so a selected node that an
	// instantiation made is left out.
	DocumentScopeGuard root(writer, "Selection");
	if (!root.entered)
		return false;
	WriteNodes(writer, *registry, nodes, context);
	WriteHierarchy(writer, nodes);
	WriteSkeletons(writer, nodes);
	return root.Leave();
}

// Node references.

NodeSerializer::NodeSerializer(TypeRegistry *registry)
	: registry(registry), storage_type(registry ? registry->GetType("UnsignedInt") : nullptr) {}

bool NodeSerializer::Read(DocumentReader &reader, void *object, Type *, DeserializationContext *context,
                          const std::string &name) {
	if (!object || !context || context->GetName() != kSceneReadContext)
		return false;
	uint32_t uid = 0;
	if (!reader.ReadUnsigned(name, uid))
		return false;
	// An unknown uid leaves the reference as it was and still counts as read. This covers the 0
	// that Write stores for an empty reference, as long as no node in the table has uid 0. Only a
	// missing value makes the read fail.
	if (std::shared_ptr<Node> node = FindNode(static_cast<SceneDeserializationContext &>(*context), uid))
		*static_cast<std::shared_ptr<Node> *>(object) = std::move(node);
	return true;
}

bool NodeSerializer::Write(DocumentWriter &writer, const void *object, Type *, SerializationContext *,
                           const std::string &name) {
	if (!object)
		return false;
	const auto &node = *static_cast<const std::shared_ptr<Node> *>(object);
	// Only the uid is stored, so the reference comes back only if the node itself is read with the
	// same context.
	return writer.WriteUnsigned(name, node ? node->GetUid() : 0u);
}

// Decorators.

namespace {

// The side file of a decorator: DataPath inside the dependencies folder. Empty, with an error
// naming the path, for a DataPath that is absolute or climbs out of the folder: a document must
// not make the engine read or write files elsewhere.
std::string SideFilePath(const std::string &dependencies_path, const std::string &data_path) {
	const std::string cleaned = CleanPath(data_path);
	// The test is made on the cleaned path, the same string that is joined to the folder below, so
	// the path that was checked is the path that is used.
	if (cleaned.empty() || !StaysBelowRoot(cleaned)) {
		error(format("Decorator data path '%1' leaves the folder of the scene document").arg(data_path));
		return {};
	}
	// Trailing separators of either kind are dropped so that exactly one joins the parts:
	// "scenes//" and "a.bin" give "scenes/a.bin". A folder of just "/" becomes empty and still
	// gives "/a.bin".
	std::string folder = dependencies_path;
	while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
		folder.pop_back();
	return folder + "/" + cleaned;
}

} // namespace

bool DecoratorSerializer::Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
                               const std::string &name) {
	// The flag bypasses the serializer installed for the type, which is this one; without it the
	// call would come back here. The fields are read first because they supply the data path.
	if (!DeserializeValue(reader, object, type, context, name, kSerializeBypassSerializer))
		return false;
	auto &decorator = *static_cast<Decorator *>(object);
	// A decorator without a data path has no side file, so it reads successfully even when the
	// context has no dependencies path.
	if (decorator.data_path.empty())
		return true;
	if (!context || context->dependencies_path.empty()) {
		error("Cannot read decorator component data, deserialization context dependencies path is not set");
		return false;
	}
	const std::string path = SideFilePath(context->dependencies_path, decorator.data_path);
	return !path.empty() && decorator.LoadData(path);
}

bool DecoratorSerializer::Write(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
                                const std::string &name) {
	if (!context || context->dependencies_path.empty()) {
		error("Cannot save decorator component data, serialization context dependencies path is not set");
		return false;
	}
	// The const is cast away because a decorator saved for the first time is given its data path
	// here. It keeps the path, so later saves reuse the same side file name.
	auto &decorator = *const_cast<Decorator *>(static_cast<const Decorator *>(object));
	if (decorator.data_path.empty()) {
		std::string candidate;
		// Draws names until one is free in the dependencies folder, so that an existing side file
		// is not overwritten. Without a file system nothing can be checked and the first name is
		// taken.
		do {
			candidate = "dep-decorator_data-" + NewUuid().ToString(false);
		} while (g_file_system && g_file_system->Exists(SideFilePath(context->dependencies_path, candidate)));
		decorator.data_path = candidate;
	}
	const std::string path = SideFilePath(context->dependencies_path, decorator.data_path);
	// The side file is saved before the fields are written, so a failed save returns before this
	// decorator's fields, with the path to that data, enter the document. The data path has to be
	// set by now, since it is one of those fields.
	if (path.empty() || !decorator.SaveData(path))
		return false;
	return SerializeValue(writer, object, type, context, name, kSerializeBypassSerializer);
}

// Files.

bool LoadSceneFromFile(const std::string &path, Scene &scene, DocumentFormat format, DeserializationContext *context) {
	std::unique_ptr<DocumentReader> reader = MakeDocumentReader(path, format);
	// A path and format for which no reader is made are read as a binary document; SaveSceneToFile
	// falls back the same way, so such a file can be loaded again.
	if (!reader)
		reader = std::make_unique<BinaryDocumentReader>();
	Type *type = g_type_registry ? g_type_registry->FindType("Scene") : nullptr;
	if (!type || !reader->Load(path))
		return false;
	return Deserialize(*reader, &scene, type, context, std::string());
}

bool SaveSceneToFile(const std::string &path, Scene &scene, DocumentFormat format, SerializationContext *context) {
	std::unique_ptr<DocumentWriter> writer = MakeDocumentWriter(path, format);
	if (!writer)
		writer = std::make_unique<BinaryDocumentWriter>();
	Type *type = g_type_registry ? g_type_registry->FindType("Scene") : nullptr;
	// The scene is serialized completely before Save is called, so a failure here leaves the file
	// at `path` unsaved. Decorator side files are different: they are saved while the scene is
	// being serialized.
	if (!type || !Serialize(*writer, &scene, type, context, std::string()))
		return false;
	return writer->Save(path);
}

bool LoadScene(Scene &scene, const std::string &path, std::shared_ptr<RenderSystem> render_system,
               std::vector<std::shared_ptr<Node>> *nodes) {
	log(format("Loading scene %1").arg(path));
	SceneDeserializationContext context(std::move(render_system), 0);
	// Has to be set before loading, since DecoratorSerializer refuses a decorator with a data path
	// when the folder is empty. Side files are looked up relative to the document itself.
	context.dependencies_path = CutFileName(path);
	if (!LoadSceneFromFile(path, scene, DocumentFormatUnknown, &context))
		return false;
	// Filled only after a successful load; on failure the caller's list stays untouched.
	if (nodes)
		*nodes = context.GetNodes();
	log(format("Scene %1 load OK").arg(path));
	return true;
}

bool SaveScene(Scene &scene, const std::string &path, std::shared_ptr<RenderSystem> render_system) {
	log(format("Saving scene %1").arg(path));
	SceneSerializationContext context(std::move(render_system));
	context.dependencies_path = CutFileName(path);
	if (!SaveSceneToFile(path, scene, DocumentFormatUnknown, &context))
		return false;
	log(format("Scene %1 save OK").arg(path));
	return true;
}

// Registration.

void RegisterSceneSerializers(TypeRegistry *registry) {
	if (!registry)
		return;
	const auto install = [registry](const std::string &name, TypeSerializer *serializer) {
		registry->GetType(name)->SetSerializer(serializer);
	};
	install("Scene", new SceneSerializer());
	// Installed for the shared pointer and not for Node itself: a field that refers to a node is
	// stored as a uid, while the node's own contents are written through the Node type by
	// WriteNodes.
	install("std::shared_ptr<Node>", new NodeSerializer(registry));
	install("Decorator", new DecoratorSerializer());
	RegisterScriptSerializers(registry);
}

} // namespace qn
