#include "scene/components/script.h"

#include "scene/graph/scene.h"

namespace qn {

void Script::SetPath(const std::string &value) {
	path = value;
	Reregister();
}

void Script::Reregister() {
	const auto owner = GetScene();
	if (!owner)
		return;
	const auto self = GetSharedPtr();
	owner->RemoveComponent(self);
	if (IsEnabled())
		owner->AddComponent(self);
}

void LogicScript::SetRunOnMasterVM(bool value) {
	run_on_master_vm = value;
	Reregister();
}

} // namespace qn
