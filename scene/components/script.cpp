#include "scene/components/script.h"

namespace qn {

void Script::SetPath(const std::string &value) { path = value; }

void LogicScript::SetRunOnMasterVM(bool value) { run_on_master_vm = value; }

} // namespace qn
