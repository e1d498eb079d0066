#pragma once

// The document form of a geometry: in binary documents each array is one count and one blob of
// packed records (normals and tangent frames in signed bytes); in JSON and XML each array is a
// list of element scopes.

#include <cstdint>
#include <string>

#include "foundation/vector3.h"
#include "reflection/type_interfaces.h"

namespace qn {

class GeometryTypeSerializer : public TypeSerializer {
public:
	// Reads the "Geometry" scope of the current scope. Counts are checked against the bytes
	// of the document before anything is allocated; afterwards every polygon whose corners
	// lie inside the loaded PrimitiveBinding points at them, any other has no view.
	bool Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
		const std::string &name) override;
	bool Write(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
		const std::string &name) override;
};

// A normal in three signed bytes: the low 8 bits of the integer part of each component times 127.
void PackNormal(const Vector3 &normal, int8_t out[3]);
// Each byte over 127, scaled to unit length unless the length is 0.
Vector3 UnpackNormal(const int8_t in[3]);

} // namespace qn
