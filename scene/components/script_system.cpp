#include "scene/components/script_system.h"

namespace qn {

ScriptSystem::ScriptSystem(std::shared_ptr<ScriptEngineEnv> engine_env) : engine_env(std::move(engine_env)) {
	type = FindSystemType("ScriptSystem");
}

const std::string &ScriptSystem::GetAspect() const {
	static const std::string aspect("Script");
	return aspect;
}

} // namespace qn
