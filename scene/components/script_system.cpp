/*
 * Carries events and questions between the scene and a script engine. Render signals go straight
 * to the virtual hooks while a render system is connected, whereas a parameter change is put on
 * the call queue and reaches the engine's OnParameterChanged later. Readiness is answered on the
 * spot by calling into the script's VM under its mutex, with the script's status as the fallback.
 */
#include "scene/components/script_system.h"

#include "engine/render/render_system.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "reflection/basic_types.h"
#include "reflection/type_registry.h"
#include "scene/components/script.h"
#include "scene/components/vm.h"

#include <mutex>

namespace qn {

ScriptSystem::ScriptSystem(std::shared_ptr<ScriptEngineEnv> engine_env) : engine_env(std::move(engine_env)) {
	type = FindSystemType("ScriptSystem");
	// The signal is a member of this object, so the captured `this` is valid whenever the signal
	// can be emitted.
	parameter_changed_connection = parameter_changed_signal.Connect(
		[this](const std::shared_ptr<Script> &script, const std::string &name) { OnScriptParamChanged(script, name); });
}

const std::string &ScriptSystem::GetAspect() const {
	static const std::string aspect("Script");
	return aspect;
}

void ScriptSystem::OnRenderSystemFrameStarted(RenderSystem &) {}
bool ScriptSystem::OnRenderSystemClearFrame(RenderSystem &) { return false; }
void ScriptSystem::OnRenderSystemFrameComplete(RenderSystem &) {}
void ScriptSystem::OnRenderSystemEndRenderPass(RenderSystem &, RenderPass::Pass) {}
bool ScriptSystem::OnRenderSystemPostProcess(RenderSystem &, const RenderPrimitiveLists &,
                                             const std::shared_ptr<RenderTarget> &, const std::shared_ptr<Texture> &,
                                             const std::shared_ptr<Texture> &) {
	return false;
}

// Pair each call with DisconnectRenderSystemSignals on the same render system. A second connect in
// between would overwrite the stored ids, and the earlier connections could no longer be removed.
void ScriptSystem::ConnectRenderSystemSignals(RenderSystem &render_system) {
	// Each connection goes through the virtual table, so the engine's overrides answer.
	render_hook_connections[0] =
		render_system.frame_started_signal.Connect([this](RenderSystem &rs) { OnRenderSystemFrameStarted(rs); });
	render_hook_connections[1] =
		render_system.clear_frame_signal.Connect([this](RenderSystem &rs) { return OnRenderSystemClearFrame(rs); });
	render_hook_connections[2] =
		render_system.frame_complete_signal.Connect([this](RenderSystem &rs) { OnRenderSystemFrameComplete(rs); });
	render_hook_connections[3] = render_system.end_render_pass_signal.Connect(
		[this](RenderSystem &rs, RenderPass::Pass pass) { OnRenderSystemEndRenderPass(rs, pass); });
	render_hook_connections[4] = render_system.post_process_signal.Connect(
		[this](RenderSystem &rs, const RenderPrimitiveLists &lists, const std::shared_ptr<RenderTarget> &target,
	           const std::shared_ptr<Texture> &source, const std::shared_ptr<Texture> &destination) {
			return OnRenderSystemPostProcess(rs, lists, target, source, destination);
		});
}

void ScriptSystem::DisconnectRenderSystemSignals(RenderSystem &render_system) {
	render_system.frame_started_signal.Disconnect(render_hook_connections[0]);
	render_system.clear_frame_signal.Disconnect(render_hook_connections[1]);
	render_system.frame_complete_signal.Disconnect(render_hook_connections[2]);
	render_system.end_render_pass_signal.Disconnect(render_hook_connections[3]);
	render_system.post_process_signal.Disconnect(render_hook_connections[4]);
	for (ConnectionId &id : render_hook_connections)
		id = nullptr;
}

// A script global that is not a declared parameter ends here: GetParam finds nothing and the
// engine is not told.
void ScriptSystem::OnScriptParamChanged(const std::shared_ptr<Script> &script, const std::string &name) {
	if (script && script->GetParam(name))
		QueueParameterChanged(script, name);
}

// The queued call owns the script pointer and a copy of the name, so both outlast the caller.
void ScriptSystem::QueueParameterChanged(std::shared_ptr<Script> script, const std::string &name) {
	call_queue.push([this, script = std::move(script), name] { OnParameterChanged(script, name); });
}

bool ScriptSystem::CheckIsReady(Script *script) {
	if (!script || !script->loaded)
		return false;
	// Without a usable function the status alone decides, and only 1 counts as ready.
	const std::shared_ptr<VMValue> function = script->is_ready_function;
	if (!function || !function->IsValid() || function->IsNil())
		return script->status == 1;
	const std::shared_ptr<VM> vm = GetVM(script);
	if (!vm)
		return script->status == 1;
	// The mutex covers the call and the conversion of its result. `vm` is declared before the
	// lock, so the VM outlives the unlocking.
	const std::lock_guard lock(vm->mutex);
	VM::Values results;
	if (vm->Call(function, {}, &results, script->run_context)) {
		// With status 1, a single false gives false, while two results give a warning and then
		// true from the status.
		if (results.size() == 1) {
			const TypeValue value = vm->ToTypeValue(results.front(), {});
			// The registered bool type itself: another type whose name hashes alike is not a bool.
			Type *bool_type = value.type ? value.type->registry->FindType(GetTypeName<bool>()) : nullptr;
			if (bool_type && value.type == bool_type && value.data)
				return *static_cast<const bool *>(value.data);
		} else {
			warn(format("IsReady() function in script %1 should return a single boolean value").arg(script->GetPath()));
		}
	}
	// Also reached when the call itself failed.
	return script->status == 1;
}

} // namespace qn
