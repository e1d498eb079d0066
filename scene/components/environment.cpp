/*
 * Takes new values for the scene's clearing, light and fog settings and hands each to
 * SetMemberOrQueue, which writes the member or defers the write. Numbers are bounded before that
 * call, so a queued write already carries the bounded value; colors and flags pass unchanged.
 */
#include "scene/components/environment.h"

#include "reflection/type_registry.h"
#include "scene/components/member_setter.h"
#include "scene/documents/scene_type_names.h"

namespace qn {

namespace {

// The value itself when it is above 0, else 0: a NaN compares false and becomes 0 as well.
float AtLeastZero(float value) { return value > 0.f ? value : 0.f; }

} // namespace

Environment::Environment() {
	// Without a registry the inherited type stays as the base left it.
	if (g_type_registry)
		type = g_type_registry->GetType<Environment>();
}

void Environment::SetTimeOfDay(float value) {
	// A NaN fails both tests and is kept.
	const float stored = value < 0.f ? 0.f : (value > 1.f ? 1.f : value);
	SetMemberOrQueue(*this, &Environment::time_of_day, stored);
}

void Environment::SetClearColorBuffer(bool value) { SetMemberOrQueue(*this, &Environment::clear_color_buffer, value); }
void Environment::SetClearDepthBuffer(bool value) { SetMemberOrQueue(*this, &Environment::clear_depth_buffer, value); }
void Environment::SetBackgroundColor(const Color &value) { SetMemberOrQueue(*this, &Environment::background_color, value); }
void Environment::SetAmbientIntensity(float value) {
	// There is no upper bound: -0.5 is stored as 0, while 3 stays 3.
	SetMemberOrQueue(*this, &Environment::ambient_intensity, AtLeastZero(value));
}
void Environment::SetAmbientColor(const Color &value) { SetMemberOrQueue(*this, &Environment::ambient_color, value); }
void Environment::SetFogColor(const Color &value) { SetMemberOrQueue(*this, &Environment::fog_color, value); }
// Near and far are bounded independently, so they can be set in either order.
void Environment::SetFogNear(float value) { SetMemberOrQueue(*this, &Environment::fog_near, AtLeastZero(value)); }
void Environment::SetFogFar(float value) { SetMemberOrQueue(*this, &Environment::fog_far, AtLeastZero(value)); }

} // namespace qn
