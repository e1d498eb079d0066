/*
 * Ties the skybox to its reflected type and routes its three setters through one shared
 * store-or-defer helper.
 */
#include "scene/components/skybox.h"

#include "reflection/type_registry.h"
#include "scene/components/member_setter.h"
#include "scene/documents/scene_type_names.h"

namespace qn {

// A skybox can be built before the registry exists; its type is then not set here.
Skybox::Skybox() {
	if (g_type_registry)
		type = g_type_registry->GetType<Skybox>();
}

void Skybox::SetShader(const std::shared_ptr<GpuShader> &value) { SetMemberOrQueue(*this, &Skybox::shader, value); }
void Skybox::SetLayerA(const std::shared_ptr<Texture> &value) { SetMemberOrQueue(*this, &Skybox::layer_a, value); }
void Skybox::SetLayerB(const std::shared_ptr<Texture> &value) { SetMemberOrQueue(*this, &Skybox::layer_b, value); }

} // namespace qn
