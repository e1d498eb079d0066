#pragma once

namespace qn {

class TypeRegistry;

// Declares the geometry and material types (none yet).
void RegisterGeometryReflection(TypeRegistry *registry);

// Replaces the serializers of "Geometry" and "Material" with the document serializers (none yet).
void RegisterGeometryMaterialSerializers(TypeRegistry *registry);

} // namespace qn
