#pragma once

#include "reflection/document.h"
#include "reflection/serialization.h"
#include "reflection/type_interfaces.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qn {

struct AnimTake;
class Node;
class RenderSystem;
class Scene;
class TypeRegistry;

// What a scene document write carries through the serializers: the render system, and in the
// base the folder beside the document where side files (decorator data) are written.
class SceneSerializationContext : public SerializationContext {
public:
	explicit SceneSerializationContext(std::shared_ptr<RenderSystem> render_system = nullptr);
	// "SceneSerializationContext".
	const std::string &GetName() const override;

	std::shared_ptr<RenderSystem> render_system;
};

// What one read of a scene document collects: the document uid of every node read with the node
// made for it, the takes read, and how deep inside instances of other documents the read is (0
// for a document loaded as a scene).
class SceneDeserializationContext : public DeserializationContext {
public:
	SceneDeserializationContext(std::shared_ptr<RenderSystem> render_system, int32_t depth);
	// "SceneDeserializationContext".
	const std::string &GetName() const override;

	// The nodes of the uid table in increasing document uid order.
	std::vector<std::shared_ptr<Node>> GetNodes() const;

	std::shared_ptr<RenderSystem> render_system;
	int32_t depth = 0;
	std::map<uint32_t, std::shared_ptr<Node>> uid_table;
	std::vector<std::shared_ptr<AnimTake>> takes;
};

// The serializer of the type "Scene": the whole document, root scope "Scene" (or, on reading, a
// "Selection"). Reading fills the scene through its deferred operations, so nodes and scene
// components land at its next commit; takes are appended at once.
class SceneSerializer : public TypeSerializer {
public:
	bool Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
	          const std::string &name) override;
	bool Write(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
	           const std::string &name) override;
};

// The serializer of "std::shared_ptr<Node>": a node reference stored as the node's uid and
// resolved through the reading context's uid table.
class NodeSerializer : public TypeSerializer {
public:
	explicit NodeSerializer(TypeRegistry *registry);
	bool Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
	          const std::string &name) override;
	bool Write(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
	           const std::string &name) override;
	// "UnsignedInt".
	Type *GetStorageType() override { return storage_type; }

private:
	TypeRegistry *registry;
	Type *storage_type;
};

// The serializer of "Decorator": its reflected properties, and its instances in a side file
// named by "DataPath" inside the context's dependencies folder.
class DecoratorSerializer : public TypeSerializer {
public:
	bool Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
	          const std::string &name) override;
	bool Write(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
	           const std::string &name) override;
};

// The most bones a skeleton read from a document may have; a "Bone" whose "Index" is at or
// above it is refused.
constexpr uint32_t kMaxDocumentSkeletonBones = 4096;

// Writes a "Selection" document of the given nodes: their "Nodes", "NodeHierarchy" and
// "Skeletons", filtered as a scene's. Read back with the scene serializer.
bool SerializeSelection(DocumentWriter &writer, const std::vector<std::shared_ptr<Node>> &nodes,
                        SerializationContext *context);

// Reads the document at `path` (format Unknown detects it) into the scene with the context.
bool LoadSceneFromFile(const std::string &path, Scene &scene, DocumentFormat format,
                       DeserializationContext *context);
// Writes the scene to `path` (format Unknown takes it from the extension) with the context.
bool SaveSceneToFile(const std::string &path, Scene &scene, DocumentFormat format, SerializationContext *context);

// Loads a scene document as the scene's own content (depth 0), side files from the document's
// folder; the nodes read, in document uid order, go to `nodes` when given.
bool LoadScene(Scene &scene, const std::string &path, std::shared_ptr<RenderSystem> render_system,
               std::vector<std::shared_ptr<Node>> *nodes = nullptr);
// Saves the scene as a document, side files into the document's folder.
bool SaveScene(Scene &scene, const std::string &path, std::shared_ptr<RenderSystem> render_system);

} // namespace qn
