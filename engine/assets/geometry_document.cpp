#include "engine/assets/geometry_document.h"

#include <array>
#include <cmath>
#include <iterator>
#include <cstring>
#include <vector>

#include "engine/assets/geometry_reflection.h"
#include "files/binary_data.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "reflection/binary_document.h"
#include "reflection/document.h"
#include "reflection/serialization.h"

namespace qn {

namespace {

constexpr float kDefaultLodDistance = 100.0f;
constexpr uint32_t kLodNull = static_cast<uint32_t>(GeometryFlag::LodNull);
constexpr uint32_t kShadowLodNull = static_cast<uint32_t>(GeometryFlag::ShadowLodNull);

const Matrix4 kZeroMatrix(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

// What a new array entry holds: zero (a Matrix4 would otherwise start as the identity).
template <typename T> T Zero() { return T{}; }
template <> Matrix4 Zero<Matrix4>() { return kZeroMatrix; }

int8_t PackComponent(float c) {
	const double scaled = std::trunc(static_cast<double>(c) * 127.0);
	if (!std::isfinite(scaled))
		return 0;
	// The low 8 bits of the integer part, also for components far outside [-1, 1].
	const int64_t low = static_cast<int64_t>(std::fmod(scaled, 256.0));
	return static_cast<int8_t>(static_cast<uint8_t>(low & 0xFF));
}

// Record packers, each writing exactly Record bytes little-endian.
template <typename T> struct Packing;

// Records whose document bytes are their memory bytes (little-endian floats and integers), so
// that a whole blob is copied at once.
template <typename T> struct PlainPacking {
	static constexpr size_t kRecord = sizeof(T);
	static void Pack(const T &v, uint8_t *out) { std::memcpy(out, &v, sizeof(T)); }
	static void Unpack(const uint8_t *in, T &v) { std::memcpy(&v, in, sizeof(T)); }
	static constexpr bool kPlain = true;
};

static_assert(sizeof(Vector3) == 12 && sizeof(Vector2) == 8 && sizeof(Color) == 16 && sizeof(Matrix4) == 48);
template <> struct Packing<Vector3> : PlainPacking<Vector3> {};
template <> struct Packing<Vector2> : PlainPacking<Vector2> {};
template <> struct Packing<uint32_t> : PlainPacking<uint32_t> {};
template <> struct Packing<Color> : PlainPacking<Color> {};
template <> struct Packing<GeometrySkin> {
	static constexpr size_t kRecord = 12;
	static constexpr bool kPlain = false;
	static void Pack(const GeometrySkin &v, uint8_t *out) {
		std::memcpy(out, v.weight, 4);
		std::memcpy(out + 4, v.bone_index, 8);
	}
	static void Unpack(const uint8_t *in, GeometrySkin &v) {
		std::memcpy(v.weight, in, 4);
		std::memcpy(v.bone_index, in + 4, 8);
	}
};
template <> struct Packing<Matrix4> : PlainPacking<Matrix4> {};
// Three signed bytes have at most 3 * 128 * 128 as their squared length, an integer that a float
// holds exactly, so a table of inverse lengths gives the same floats as computing each one while
// sparing large meshes a square root and a division per normal.
constexpr uint32_t kMaxPackedLength2 = 3 * 128 * 128;

const float *InverseLengths() {
	static const std::array<float, kMaxPackedLength2 + 1> table = [] {
		std::array<float, kMaxPackedLength2 + 1> t{};
		for (uint32_t i = 1; i <= kMaxPackedLength2; ++i)
			t[i] = 1.0f / std::sqrt(static_cast<float>(i));
		return t;
	}();
	return table.data();
}

// Scaling the bytes to unit length gives the unit vector of (byte / 127) directly; a zero vector
// stays zero (its table entry is 0).
inline Vector3 UnpackNormalBytes(const int8_t in[3], const float *inverse_lengths) {
	const int32_t x = in[0], y = in[1], z = in[2];
	const float inverse = inverse_lengths[x * x + y * y + z * z];
	return Vector3(static_cast<float>(x) * inverse, static_cast<float>(y) * inverse, static_cast<float>(z) * inverse);
}

// Normals and tangent frames go through the signed-byte packing.
struct NormalPacking {
	static constexpr size_t kRecord = 3;
	static constexpr bool kPlain = false;
	static void Pack(const Vector3 &v, uint8_t *out) { PackNormal(v, reinterpret_cast<int8_t *>(out)); }
	static void Unpack(const uint8_t *in, Vector3 &v) {
		v = UnpackNormalBytes(reinterpret_cast<const int8_t *>(in), InverseLengths());
	}
};
struct FramePacking {
	static constexpr size_t kRecord = 6;
	static constexpr bool kPlain = false;
	static void Pack(const TangentFrame &v, uint8_t *out) {
		PackNormal(v.T, reinterpret_cast<int8_t *>(out));
		PackNormal(v.B, reinterpret_cast<int8_t *>(out + 3));
	}
	static void Unpack(const uint8_t *in, TangentFrame &v) {
		const float *inverse_lengths = InverseLengths();
		v.T = UnpackNormalBytes(reinterpret_cast<const int8_t *>(in), inverse_lengths);
		v.B = UnpackNormalBytes(reinterpret_cast<const int8_t *>(in + 3), inverse_lengths);
	}
};

// Walks the records of a byte blob, unpacking each as it is read, so that an array is built
// straight from the document's bytes instead of being zero-filled first and then overwritten.
template <typename P, typename T> class RecordIterator {
public:
	using iterator_category = std::forward_iterator_tag;
	using value_type = T;
	using difference_type = std::ptrdiff_t;
	using pointer = const T *;
	using reference = T;

	RecordIterator() = default;
	explicit RecordIterator(const uint8_t *at) : at_(at) {}
	T operator*() const {
		T v;
		P::Unpack(at_, v);
		return v;
	}
	RecordIterator &operator++() {
		at_ += P::kRecord;
		return *this;
	}
	RecordIterator operator++(int) {
		RecordIterator old = *this;
		at_ += P::kRecord;
		return old;
	}
	bool operator==(const RecordIterator &other) const { return at_ == other.at_; }

private:
	const uint8_t *at_ = nullptr;
};

// Binary layout.

template <typename P, typename T>
void WriteArray(DocumentWriter &writer, const char *scope, const std::vector<T> &array) {
	if (array.empty())
		return;
	DocumentScopeGuard guard(writer, scope);
	writer.WriteUnsigned("Count", static_cast<uint32_t>(array.size()));
	std::vector<uint8_t> bytes(array.size() * P::kRecord);
	for (size_t i = 0; i < array.size(); ++i)
		P::Pack(array[i], bytes.data() + i * P::kRecord);
	BinaryData data;
	data.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
	writer.WriteBinary("Data", data);
}

// The most bytes that records of this reader's document can occupy.
uint64_t DocumentByteLimit(DocumentReader &reader) {
	if (auto *binary = dynamic_cast<BinaryDocumentReader *>(&reader))
		return binary->GetDocumentSize();
	return 0;
}

// The bytes of the "Data" item of the scope the reader is in; a binary document's reader lends
// its own bytes, any other reader's are copied into `copy`.
bool ReadDataBytes(DocumentReader &reader, const char *&view, uint32_t &size, BinaryData &copy) {
	if (auto *binary = dynamic_cast<BinaryDocumentReader *>(&reader))
		return binary->ReadBinaryView("Data", view, size);
	if (!reader.ReadBinary("Data", copy))
		return false;
	view = copy.storage.data();
	size = copy.size;
	return true;
}

// Reads the array scope the reader is in. A count whose records need more bytes than the whole
// document holds is refused before anything is allocated, and the array keeps its content; a
// short Data fills what it holds and leaves the rest zero.
template <typename P, typename T>
void ReadArray(DocumentReader &reader, std::vector<T> &array, uint64_t byte_limit) {
	uint32_t count = 0;
	if (!reader.ReadUnsigned("Count", count))
		return;
	if (static_cast<uint64_t>(count) * P::kRecord > byte_limit)
		return;
	const char *view = nullptr;
	uint32_t size = 0;
	BinaryData copy;
	if (!ReadDataBytes(reader, view, size, copy)) {
		array.resize(count, Zero<T>());
		return;
	}
	const size_t records = std::min<size_t>(count, size / P::kRecord);
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(view);
	if (array.empty()) {
		// The usual case of a fresh geometry: one allocation, each record written once.
		array.reserve(count);
		array.insert(array.end(), RecordIterator<P, T>(bytes), RecordIterator<P, T>(bytes + records * P::kRecord));
		array.resize(count, Zero<T>());
		return;
	}
	array.resize(count, Zero<T>());
	if constexpr (P::kPlain) {
		if (records)
			std::memcpy(static_cast<void *>(array.data()), bytes, records * P::kRecord);
	} else {
		for (size_t i = 0; i < records; ++i)
			P::Unpack(bytes + i * P::kRecord, array[i]);
	}
}

// Text layout.

template <typename T>
void WriteList(DocumentWriter &writer, const char *scope, const char *element, const std::vector<T> &array,
	Type *element_type) {
	if (array.empty())
		return;
	static const std::string value_name("value");
	DocumentScopeGuard guard(writer, scope);
	for (const T &item : array) {
		DocumentScopeGuard entry(writer, element);
		Serialize(writer, &item, element_type, nullptr, value_name);
	}
}

// Reads the list scope the reader is in; the count is that of the element scopes present, so it
// is bounded by the document itself. An element that cannot be read ends the list.
template <typename T>
void ReadList(DocumentReader &reader, const std::string &element, std::vector<T> &array, Type *element_type) {
	static const std::string value_name("value");
	const uint32_t count = reader.CountScopesNamed(element);
	array.resize(count, Zero<T>());
	uint32_t index = 0;
	for (bool in_child = reader.EnterFirstChildScope(); in_child; in_child = reader.EnterNextSiblingScope()) {
		if (index >= count || reader.GetScopeName() != element)
			continue;
		if (!Deserialize(reader, &array[index], element_type, nullptr, value_name)) {
			reader.ExitScope();
			return;
		}
		++index;
	}
}

struct ElementTypes {
	explicit ElementTypes(TypeRegistry &registry)
		: unsigned_int(registry.GetType<uint32_t>()), vector2(registry.GetType<Vector2>()),
		  vector3(registry.GetType<Vector3>()), color(registry.GetType<Color>()),
		  skin(registry.GetType<GeometrySkin>()), frame(registry.GetType<TangentFrame>()),
		  matrix(registry.GetType<Matrix4>()), string(registry.GetType<std::string>()) {}
	Type *unsigned_int, *vector2, *vector3, *color, *skin, *frame, *matrix, *string;
};

TypeRegistry *RegistryOf(Type *type) { return type && type->registry ? type->registry : g_type_registry; }

void WriteBinaryArrays(DocumentWriter &writer, const Geometry &g) {
	{
		DocumentScopeGuard guard(writer, "Polygon");
		writer.WriteUnsigned("Count", static_cast<uint32_t>(g.polygons.size()));
		std::vector<uint8_t> bytes(g.polygons.size() * 2);
		for (size_t p = 0; p < g.polygons.size(); ++p) {
			bytes[2 * p] = g.polygons[p].size;
			bytes[2 * p + 1] = g.polygons[p].material;
		}
		BinaryData data;
		data.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
		writer.WriteBinary("Data", data);
	}
	WriteArray<Packing<Vector3>>(writer, "Vertex", g.Vertex);
	WriteArray<Packing<uint32_t>>(writer, "PrimitiveBinding", g.PrimitiveBinding);
	WriteArray<Packing<Color>>(writer, "VertexColor", g.VertexColor);
	WriteArray<Packing<GeometrySkin>>(writer, "VertexSkin", g.VertexSkin);
	WriteArray<NormalPacking>(writer, "VertexNormal", g.VertexNormal);
	WriteArray<FramePacking>(writer, "VertexTangentFrame", g.VertexTangentFrame);
	WriteArray<NormalPacking>(writer, "PrimitiveNormal", g.PrimitiveNormal);
	{
		DocumentScopeGuard guard(writer, "UV");
		for (const UVSet &set : g.uv) {
			if (set.empty())
				DocumentScopeGuard empty(writer, "EmptySet");
			else
				WriteArray<Packing<Vector2>>(writer, "Set", set);
		}
	}
	WriteArray<Packing<Matrix4>>(writer, "BoneBindPose", g.BoneBindPose);
}

void WriteTextArrays(DocumentWriter &writer, const Geometry &g, const ElementTypes &types) {
	{
		DocumentScopeGuard guard(writer, "Polygon");
		writer.WriteUnsigned("Count", static_cast<uint32_t>(g.polygons.size()));
		for (const Polygon &polygon : g.polygons) {
			DocumentScopeGuard shape(writer, "Shape");
			writer.WriteUnsignedChar("Size", polygon.size);
			if (polygon.material != 0)
				writer.WriteUnsignedChar("Material", polygon.material);
		}
	}
	WriteList(writer, "Vertex", "Vector", g.Vertex, types.vector3);
	WriteList(writer, "PrimitiveBinding", "Index", g.PrimitiveBinding, types.unsigned_int);
	WriteList(writer, "VertexColor", "Color", g.VertexColor, types.color);
	WriteList(writer, "VertexSkin", "Skin", g.VertexSkin, types.skin);
	WriteList(writer, "VertexNormal", "Vector", g.VertexNormal, types.vector3);
	WriteList(writer, "VertexTangentFrame", "Frame", g.VertexTangentFrame, types.frame);
	WriteList(writer, "PrimitiveNormal", "Vector", g.PrimitiveNormal, types.vector3);
	{
		DocumentScopeGuard guard(writer, "UV");
		for (const UVSet &set : g.uv) {
			if (set.empty())
				DocumentScopeGuard empty(writer, "EmptySet");
			else
				WriteList(writer, "Set", "UV", set, types.vector2);
		}
	}
	WriteList(writer, "BoneBindPose", "Matrix", g.BoneBindPose, types.matrix);
}

void WriteCommonItems(DocumentWriter &writer, const Geometry &g, const ElementTypes &types) {
	WriteList(writer, "Bone", "Name", g.BoneName, types.string);
	if (!g.LodProxy.empty())
		writer.WriteString("LodProxy", g.LodProxy);
	if (!(g.LodDistance == kDefaultLodDistance))
		writer.WriteFloat("LodDistance", g.LodDistance);
	if (g.flags & kLodNull)
		writer.WriteBool("LodNull", true);
	if (!g.ShadowProxy.empty())
		writer.WriteString("ShadowProxy", g.ShadowProxy);
	if (g.flags & kShadowLodNull)
		writer.WriteBool("ShadowLodNull", true);
	DocumentScopeGuard guard(writer, "Materials");
	for (const std::string &material : g.materials) {
		DocumentScopeGuard entry(writer, "Material");
		if (!material.empty())
			writer.WriteString("Name", material);
	}
}

void ReadMaterials(DocumentReader &reader, Geometry &g) {
	static const std::string material("Material");
	if (reader.CountScopes() == 0)
		return;
	const uint32_t count = reader.CountScopesNamed(material);
	g.materials.resize(count);
	uint32_t index = 0;
	for (bool in_child = reader.EnterFirstChildScope(); in_child; in_child = reader.EnterNextSiblingScope()) {
		if (reader.GetScopeName() != material)
			continue;
		reader.ReadString("Name", g.materials[index]);
		++index;
	}
}

void ReadUV(DocumentReader &reader, Geometry &g, bool binary, uint64_t byte_limit, Type *vector2,
	const std::string &name) {
	static const std::string set("Set"), uv("UV");
	uint32_t channel = 0;
	for (bool in_child = reader.EnterFirstChildScope(); in_child; in_child = reader.EnterNextSiblingScope()) {
		if (channel == kUVChannelCount) {
			debug(format("More than %1 UV set in geometry '%2', ignoring additional sets.")
					  .arg(kUVChannelCount)
					  .arg(name));
			reader.ExitScope();
			return;
		}
		if (reader.GetScopeName() == set) {
			if (binary)
				ReadArray<Packing<Vector2>>(reader, g.uv[channel], byte_limit);
			else
				ReadList(reader, uv, g.uv[channel], vector2);
		}
		++channel;
	}
}

// Reads a binary "Polygon" scope; false when its Data cannot hold Count polygons, in which case
// nothing is allocated.
bool ReadBinaryPolygons(DocumentReader &reader, Geometry &g) {
	uint32_t count = 0;
	const char *view = nullptr;
	uint32_t size = 0;
	BinaryData copy;
	if (!reader.ReadUnsigned("Count", count) || !ReadDataBytes(reader, view, size, copy))
		return true;
	if (size < static_cast<uint64_t>(count) * 2)
		return false;
	g.polygons.resize(count);
	const uint8_t *bytes = reinterpret_cast<const uint8_t *>(view);
	for (uint32_t p = 0; p < count; ++p) {
		g.polygons[p].size = bytes[2 * p];
		g.polygons[p].material = bytes[2 * p + 1];
	}
	return true;
}

// Reads a text "Polygon" scope; false when Count differs from the number of its children, which
// is compared before anything is allocated.
bool ReadTextPolygons(DocumentReader &reader, Geometry &g) {
	uint32_t count = 0;
	if (!reader.ReadUnsigned("Count", count))
		return true;
	if (reader.CountScopes() != count)
		return false;
	g.polygons.resize(count);
	uint32_t index = 0;
	for (bool in_child = reader.EnterFirstChildScope(); in_child; in_child = reader.EnterNextSiblingScope()) {
		Polygon &polygon = g.polygons[index++];
		reader.ReadUnsignedChar("Size", polygon.size);
		polygon.material = 0;
		reader.ReadUnsignedChar("Material", polygon.material);
	}
	return true;
}

} // namespace

void PackNormal(const Vector3 &normal, int8_t out[3]) {
	out[0] = PackComponent(normal.x);
	out[1] = PackComponent(normal.y);
	out[2] = PackComponent(normal.z);
}

Vector3 UnpackNormal(const int8_t in[3]) { return UnpackNormalBytes(in, InverseLengths()); }

bool GeometryTypeSerializer::Write(DocumentWriter &writer, const void *object, Type *type, SerializationContext *,
	const std::string &) {
	const Geometry &g = *static_cast<const Geometry *>(object);
	const ElementTypes types(*RegistryOf(type));
	DocumentScopeGuard guard(writer, "Geometry");
	if (writer.IsBinary())
		WriteBinaryArrays(writer, g);
	else
		WriteTextArrays(writer, g, types);
	WriteCommonItems(writer, g, types);
	return true;
}

bool GeometryTypeSerializer::Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *,
	const std::string &name) {
	Geometry &g = *static_cast<Geometry *>(object);
	if (!reader.EnterScope("Geometry"))
		return false;
	g.LodProxy.clear();
	reader.ReadString("LodProxy", g.LodProxy);
	g.LodDistance = kDefaultLodDistance;
	reader.ReadFloat("LodDistance", g.LodDistance);
	bool flag = false;
	if (reader.ReadBool("LodNull", flag) && flag)
		g.flags |= kLodNull;
	g.ShadowProxy.clear();
	reader.ReadString("ShadowProxy", g.ShadowProxy);
	flag = false;
	if (reader.ReadBool("ShadowLodNull", flag) && flag)
		g.flags |= kShadowLodNull;

	if (!reader.EnterFirstChildScope()) {
		reader.ExitScope();
		return false;
	}
	const bool binary = reader.IsBinary();
	const uint64_t limit = binary ? DocumentByteLimit(reader) : 0;
	const ElementTypes types(*RegistryOf(type));
	do {
		const std::string scope = reader.GetScopeName();
		bool ok = true;
		if (scope == "Bone")
			ReadList(reader, "Name", g.BoneName, types.string);
		else if (scope == "Materials")
			ReadMaterials(reader, g);
		else if (scope == "UV")
			ReadUV(reader, g, binary, limit, types.vector2, name);
		else if (scope == "Polygon")
			ok = binary ? ReadBinaryPolygons(reader, g) : ReadTextPolygons(reader, g);
		else if (binary) {
			if (scope == "Vertex")
				ReadArray<Packing<Vector3>>(reader, g.Vertex, limit);
			else if (scope == "PrimitiveBinding")
				ReadArray<Packing<uint32_t>>(reader, g.PrimitiveBinding, limit);
			else if (scope == "VertexColor")
				ReadArray<Packing<Color>>(reader, g.VertexColor, limit);
			else if (scope == "VertexSkin")
				ReadArray<Packing<GeometrySkin>>(reader, g.VertexSkin, limit);
			else if (scope == "VertexNormal")
				ReadArray<NormalPacking>(reader, g.VertexNormal, limit);
			else if (scope == "VertexTangentFrame")
				ReadArray<FramePacking>(reader, g.VertexTangentFrame, limit);
			else if (scope == "PrimitiveNormal")
				ReadArray<NormalPacking>(reader, g.PrimitiveNormal, limit);
			else if (scope == "BoneBindPose")
				ReadArray<Packing<Matrix4>>(reader, g.BoneBindPose, limit);
		} else {
			if (scope == "Vertex")
				ReadList(reader, "Vector", g.Vertex, types.vector3);
			else if (scope == "PrimitiveBinding")
				ReadList(reader, "Index", g.PrimitiveBinding, types.unsigned_int);
			else if (scope == "VertexColor")
				ReadList(reader, "Color", g.VertexColor, types.color);
			else if (scope == "VertexSkin")
				ReadList(reader, "Skin", g.VertexSkin, types.skin);
			else if (scope == "VertexNormal")
				ReadList(reader, "Vector", g.VertexNormal, types.vector3);
			else if (scope == "VertexTangentFrame")
				ReadList(reader, "Frame", g.VertexTangentFrame, types.frame);
			else if (scope == "PrimitiveNormal")
				ReadList(reader, "Vector", g.PrimitiveNormal, types.vector3);
			else if (scope == "BoneBindPose")
				ReadList(reader, "Matrix", g.BoneBindPose, types.matrix);
		}
		if (!ok) {
			reader.ExitScope();
			reader.ExitScope();
			g.RepointPolygonBindings();
			return false;
		}
	} while (reader.EnterNextSiblingScope());
	// A polygon whose corners would pass the end of a short PrimitiveBinding gets no view.
	g.RepointPolygonBindings();
	return reader.ExitScope();
}

} // namespace qn
