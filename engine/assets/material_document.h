#pragma once

// The document form of a material, the same in the binary, JSON and XML documents: the shader
// path and one scope per value with its name, type, value text and texture sampling.

#include <string>

#include "reflection/type_interfaces.h"

namespace qn {

class MaterialTypeSerializer : public TypeSerializer {
public:
	// Appends the values of the document's "Material" scope to the material.
	bool Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
		const std::string &name) override;
	bool Write(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
		const std::string &name) override;
};

} // namespace qn
