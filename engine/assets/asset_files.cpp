/*
 * Moves geometries and materials between memory and documents through reflection. The public
 * functions are thin wrappers that choose the asset type; three templates do the work of picking a
 * reader or writer, loading or saving the document, and converting it with the type registered for
 * the asset. The type registry must therefore exist before any of them is called, and without it
 * they return false. FormatByteSize stands apart and only makes display text.
 */
#include "engine/assets/asset_files.h"

#include <charconv>

#include "engine/assets/geometry_reflection.h"
#include "reflection/binary_document.h"
#include "reflection/document_factory.h"
#include "reflection/json_document.h"
#include "reflection/serialization.h"
#include "reflection/xml_document.h"

namespace qn {

namespace {

// T selects both the C++ object and its registered type, so the two cannot disagree. The document
// is loaded completely before the asset is touched, so an unreadable file leaves the asset
// unchanged.
template <typename T>
bool LoadFromFile(const std::string &path, T *asset, DocumentFormat format, DeserializationContext *context) {
	if (!asset || !g_type_registry)
		return false;
	std::unique_ptr<DocumentReader> reader = MakeDocumentReader(path, format);
	// The factory gives no reader when it cannot settle on a format; the file is then tried as
	// binary, and Load decides whether it can be read.
	if (!reader)
		reader = std::make_unique<BinaryDocumentReader>();
	if (!reader->Load(path))
		return false;
	return Deserialize(*reader, asset, g_type_registry->GetType<T>(), context, std::string());
}

// Text carries no path to detect a format from, so the caller must name XML or JSON.
template <typename T>
bool LoadFromString(const std::string &text, T *asset, DocumentFormat format, DeserializationContext *context) {
	if (!asset || !g_type_registry)
		return false;
	std::unique_ptr<DocumentReader> reader;
	if (format == DocumentFormatXML) {
		auto xml = std::make_unique<XMLDocumentReader>();
		// The text is parsed through the concrete reader before ownership passes to the base
		// pointer that Deserialize works with.
		if (!xml->LoadFromString(text))
			return false;
		reader = std::move(xml);
	} else if (format == DocumentFormatJSON) {
		auto json = std::make_unique<JSONDocumentReader>();
		if (!json->LoadFromString(text))
			return false;
		reader = std::move(json);
	} else {
		return false;
	}
	return Deserialize(*reader, asset, g_type_registry->GetType<T>(), context, std::string());
}

// The asset is first serialized into the writer, and Save is reached only if that succeeded, so a
// failed conversion does not get as far as writing the path.
template <typename T>
bool SaveToFile(const std::string &path, const T &asset, DocumentFormat format, SerializationContext *context) {
	if (!g_type_registry)
		return false;
	std::unique_ptr<DocumentWriter> writer = MakeDocumentWriter(path, format);
	if (!writer)
		writer = std::make_unique<BinaryDocumentWriter>();
	if (!Serialize(*writer, &asset, g_type_registry->GetType<T>(), context, std::string()))
		return false;
	return writer->Save(path);
}

// std::to_chars ignores the locale, so the decimal separator is a point everywhere. The largest
// finite float has 39 digits before the point, which leaves ample room in 64 bytes for the 0 or 1
// decimals used here. If the text did not fit, the result would be empty.
std::string FixedText(float value, int decimals) {
	char buffer[64];
	const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
	return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

} // namespace

bool LoadGeometryFromFile(const std::string &path, Geometry *geometry, DocumentFormat format,
	DeserializationContext *context) {
	return LoadFromFile(path, geometry, format, context);
}

bool LoadMaterialFromFile(const std::string &path, Material *material, DocumentFormat format,
	DeserializationContext *context) {
	return LoadFromFile(path, material, format, context);
}

bool LoadGeometryFromString(const std::string &text, Geometry *geometry, DocumentFormat format,
	DeserializationContext *context) {
	return LoadFromString(text, geometry, format, context);
}

bool LoadMaterialFromString(const std::string &text, Material *material, DocumentFormat format,
	DeserializationContext *context) {
	return LoadFromString(text, material, format, context);
}

bool SaveGeometryToFile(const std::string &path, const Geometry &geometry, DocumentFormat format,
	SerializationContext *context) {
	return SaveToFile(path, geometry, format, context);
}

bool SaveMaterialToFile(const std::string &path, const Material &material, DocumentFormat format,
	SerializationContext *context) {
	return SaveToFile(path, material, format, context);
}

bool LoadGeometry(Geometry &geometry, const std::string &path) {
	// Set before loading, so the asset carries the path as its name even when the load fails.
	geometry.name = path;
	DeserializationContext context;
	return LoadGeometryFromFile(path, &geometry, DocumentFormatUnknown, &context);
}

bool LoadMaterial(Material &material, const std::string &path) {
	material.name = path;
	DeserializationContext context;
	return LoadMaterialFromFile(path, &material, DocumentFormatUnknown, &context);
}

bool SaveGeometry(const std::shared_ptr<Geometry> &geometry, const std::string &path, DocumentFormat format) {
	if (!geometry)
		return false;
	// A fresh context for each call, so nothing is carried over from one save to the next.
	SerializationContext context;
	return SaveGeometryToFile(path, *geometry, format, &context);
}

bool SaveMaterial(const std::shared_ptr<Material> &material, const std::string &path, DocumentFormat format) {
	if (!material)
		return false;
	SerializationContext context;
	return SaveMaterialToFile(path, *material, format, &context);
}

// The unit is chosen from the exact byte count and the number is rounded afterwards. So 1023 gives
// "1023B", 1024 gives "1.0KB", and 1048575 is still in the KB range and rounds to "1024.0KB". MB
// is the largest unit: the highest uint32_t value gives "4096.0MB".
std::string FormatByteSize(uint32_t bytes) {
	const float x = static_cast<float>(bytes);
	if (bytes < 1024)
		return FixedText(x, 0) + "B";
	if (bytes < 1048576)
		return FixedText(x / 1024.0f, 1) + "KB";
	return FixedText(x / 1048576.0f, 1) + "MB";
}

} // namespace qn
