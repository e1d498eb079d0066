#pragma once

// Loading and saving geometries and materials as document files or text, and byte sizes for
// display.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/assets/geometry.h"
#include "engine/assets/material.h"
#include "reflection/document.h"

namespace qn {

class DeserializationContext;
class SerializationContext;

// Format 0 detects the form from the file (a file of no known form is read as binary).
bool LoadGeometryFromFile(const std::string &path, Geometry *geometry, DocumentFormat format,
	DeserializationContext *context);
bool LoadMaterialFromFile(const std::string &path, Material *material, DocumentFormat format,
	DeserializationContext *context);
// Only the text forms, XML (1) and JSON (2); any other format is refused.
bool LoadGeometryFromString(const std::string &text, Geometry *geometry, DocumentFormat format,
	DeserializationContext *context);
bool LoadMaterialFromString(const std::string &text, Material *material, DocumentFormat format,
	DeserializationContext *context);
// Format 0 chooses by the path's extension (a path of no known extension is written as binary).
bool SaveGeometryToFile(const std::string &path, const Geometry &geometry, DocumentFormat format,
	SerializationContext *context);
bool SaveMaterialToFile(const std::string &path, const Material &material, DocumentFormat format,
	SerializationContext *context);

// Name the asset after its path, then load it with the form detected.
bool LoadGeometry(Geometry &geometry, const std::string &path);
bool LoadMaterial(Material &material, const std::string &path);
// False for an empty pointer.
bool SaveGeometry(const std::shared_ptr<Geometry> &geometry, const std::string &path, DocumentFormat format);
bool SaveMaterial(const std::shared_ptr<Material> &material, const std::string &path, DocumentFormat format);

// "512B", "1.5KB", "3.0MB".
std::string FormatByteSize(uint32_t bytes);

} // namespace qn
