#include "scene/components/skybox.h"

#include "scene/components/member_setter.h"

namespace qn {

void Skybox::SetShader(const std::shared_ptr<GpuShader> & value) { SetMemberOrQueue(*this, &Skybox::shader, value); }
void Skybox::SetLayerA(const std::shared_ptr<Texture> & value) { SetMemberOrQueue(*this, &Skybox::layer_a, value); }
void Skybox::SetLayerB(const std::shared_ptr<Texture> & value) { SetMemberOrQueue(*this, &Skybox::layer_b, value); }

} // namespace qn
