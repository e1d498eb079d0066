#pragma once

namespace qn {

class TypeRegistry;

// Declares the geometry and material types (so far the shader types materials refer to).
void RegisterGeometryReflection(TypeRegistry *registry);

// Replaces the serializers of "Geometry" and "Material" with the document serializers (none yet).
void RegisterGeometryMaterialSerializers(TypeRegistry *registry);

} // namespace qn
