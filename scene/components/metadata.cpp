/*
 * Takes the reflected type only while the registry exists, and replaces the stored text whole
 * through the shared member setter.
 */
#include "scene/components/metadata.h"

#include "reflection/type_registry.h"
#include "scene/components/member_setter.h"
#include "scene/documents/scene_type_names.h"

namespace qn {

Metadata::Metadata() {
	if (g_type_registry)
		type = g_type_registry->GetType<Metadata>();
}

void Metadata::SetData(const std::string &value) { SetMemberOrQueue(*this, &Metadata::data, value); }

} // namespace qn
