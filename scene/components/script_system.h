#pragma once

#include "engine/render/render_pass.h"
#include "foundation/signal.h"
#include "scene/graph/mouse_event.h"
#include "scene/graph/scene_system.h"

#include <map>
#include <memory>
#include <string>

namespace qn {

class LogicScript;
class RenderSystem;
struct RenderTarget;
class Script;
class Texture;
class VM;
class VMValue;
struct RenderPrimitiveLists;

// The script engine's environment, shared by the script systems. Registered by name only.
class ScriptEngineEnv {};

// The delegates a script engine hands out with logic_delegates_signal. The scene reads the
// collision delegates: per logic script, the VM function to call for each contact of its node.
struct ScriptLogicDlgts {
	std::map<std::shared_ptr<LogicScript>, std::shared_ptr<VMValue>> collision;
};

// The scene system that adopts the scene's script components (aspect "Script"). A script engine
// derives from it, implements the pure operations and gives each script its VM; the core side
// here connects the render hooks around the scene's frames, queues the parameter-changed
// notifications and answers the readiness of script components.
//
// The order of the virtual operations is part of the contract with engines built outside the
// core: new ones go at the end.
class ScriptSystem : public SceneSystem {
public:
	explicit ScriptSystem(std::shared_ptr<ScriptEngineEnv> engine_env = nullptr);

	const std::string &GetAspect() const override;

	// Operations of the engine's own; the core never calls them.
	virtual void EngineOperation0() = 0;
	virtual void EngineOperation1() = 0;
	virtual void EngineOperation2() = 0;

	// The scene's deferred clear ran: every node and scene component is gone.
	virtual void OnSceneCleared() = 0;
	// The VM that runs `script`; empty when it has none. It stays valid while the caller holds it.
	virtual std::shared_ptr<VM> GetVM(Script *script) = 0;
	// The mouse state, once per scene update, before the systems update.
	virtual void OnMouseEvent(MouseEvent event) = 0;
	// A declared parameter of `script` was set; runs at the system's commit.
	virtual void OnParameterChanged(std::shared_ptr<Script> script, const std::string &name) = 0;

	// The render hooks, connected for the length of each frame the scene draws. The defaults do
	// nothing and answer false: the frame is cleared as usual and nothing is post-processed.
	virtual void OnRenderSystemFrameStarted(RenderSystem &render_system);
	// True: the hook cleared the frame itself, the render system does not.
	virtual bool OnRenderSystemClearFrame(RenderSystem &render_system);
	virtual void OnRenderSystemFrameComplete(RenderSystem &render_system);
	virtual void OnRenderSystemEndRenderPass(RenderSystem &render_system, RenderPass::Pass pass);
	// The answer to the render system's post-process question.
	virtual bool OnRenderSystemPostProcess(RenderSystem &render_system, const RenderPrimitiveLists &lists,
	                                       const std::shared_ptr<RenderTarget> &target,
	                                       const std::shared_ptr<Texture> &source,
	                                       const std::shared_ptr<Texture> &destination);

	// Connects the five render hooks to `render_system`'s signals (before a frame is drawn) and
	// removes them again (after it).
	void ConnectRenderSystemSignals(RenderSystem &render_system);
	void DisconnectRenderSystemSignals(RenderSystem &render_system);

	// Queues OnParameterChanged as a change of a declared parameter does, without looking for the
	// parameter.
	void QueueParameterChanged(std::shared_ptr<Script> script, const std::string &name);

	// Whether `script` says it is ready: its IsReady function when the engine gave one, else its
	// status. False while the script is not loaded.
	bool CheckIsReady(Script *script);

	// Emitted by the script engine, with the VM's mutex held.
	Signal<void(VM &, const ScriptLogicDlgts &)> logic_delegates_signal;
	// Emitted at the commit of Script::Set, with the VM's mutex held.
	Signal<void(const std::shared_ptr<Script> &, const std::string &)> parameter_changed_signal;
	ConnectionId parameter_changed_connection = nullptr;
	// Kept for the system's life; the core never reads it.
	std::shared_ptr<ScriptEngineEnv> engine_env;
	ConnectionId render_hook_connections[5] = {};

private:
	void OnScriptParamChanged(const std::shared_ptr<Script> &script, const std::string &name);
};

} // namespace qn
