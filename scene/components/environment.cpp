#include "scene/components/environment.h"

#include "scene/components/member_setter.h"

namespace qn {

void Environment::SetBackgroundColor(const Color & value) { SetMemberOrQueue(*this, &Environment::background_color, value); }
void Environment::SetTimeOfDay(float value) { SetMemberOrQueue(*this, &Environment::time_of_day, value); }
void Environment::SetAmbientColor(const Color & value) { SetMemberOrQueue(*this, &Environment::ambient_color, value); }
void Environment::SetAmbientIntensity(float value) { SetMemberOrQueue(*this, &Environment::ambient_intensity, value); }
void Environment::SetFogColor(const Color & value) { SetMemberOrQueue(*this, &Environment::fog_color, value); }
void Environment::SetFogNear(float value) { SetMemberOrQueue(*this, &Environment::fog_near, value); }
void Environment::SetFogFar(float value) { SetMemberOrQueue(*this, &Environment::fog_far, value); }

} // namespace qn
