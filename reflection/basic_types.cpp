/*
 * Fills a type registry with the built-in value types and with the sequence types built on them.
 * Both functions work on the caller's registry, which must not be null, and keep no state of their
 * own.
 */
#include "reflection/basic_types.h"

#include "reflection/declare.h"

namespace qn {

void RegisterBasicTypes(TypeRegistry *registry) {
	registry->DeclareType<bool>();
	registry->DeclareType<int8_t>();
	registry->DeclareType<int16_t>();
	registry->DeclareType<int32_t>();
	registry->DeclareType<uint8_t>();
	registry->DeclareType<uint16_t>();
	registry->DeclareType<uint32_t>();
	registry->DeclareType<float>();
	registry->DeclareType<std::string>();
	registry->DeclareType<none>();
	registry->DeclareType<func>();
	registry->DeclareType<cfunc>();
}

// Each sequence is declared under the name its vector type has in the header, so
// std::vector<float> becomes "FloatVector". Bool, None, Function and CFunction get no sequence
// type here.
void RegisterBasicVectorTypes(TypeRegistry *registry) {
	DeclareSequenceType<int8_t>(*registry, GetTypeName<std::vector<int8_t>>());
	DeclareSequenceType<int16_t>(*registry, GetTypeName<std::vector<int16_t>>());
	DeclareSequenceType<int32_t>(*registry, GetTypeName<std::vector<int32_t>>());
	DeclareSequenceType<uint8_t>(*registry, GetTypeName<std::vector<uint8_t>>());
	DeclareSequenceType<uint16_t>(*registry, GetTypeName<std::vector<uint16_t>>());
	DeclareSequenceType<uint32_t>(*registry, GetTypeName<std::vector<uint32_t>>());
	DeclareSequenceType<float>(*registry, GetTypeName<std::vector<float>>());
	DeclareSequenceType<std::string>(*registry, GetTypeName<std::vector<std::string>>());
}

} // namespace qn
