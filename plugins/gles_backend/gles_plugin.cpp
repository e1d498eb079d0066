// The gles_backend plug-in: the renderer factory "OpenGL" while it is loaded.

#include "core/plugin_context.h"
#include "engine/renderer/renderer_registry.h"
#include "foundation/future_call_task.h"
#include "foundation/task_system.h"
#include "plugins/gles_backend/gles_backend.h"

namespace {

const char *const factory_name = "OpenGL";

// Deletes the back-end with this module's code, through its virtual destructor.
void DeleteBackend(qn::Renderer *renderer) { delete renderer; }

std::shared_ptr<qn::Renderer> MakeBackend() {
	return std::shared_ptr<qn::Renderer>(new qn::GlesBackend(qn::GlesBackend::ApiOpenGL33), &DeleteBackend);
}

} // namespace

QN_PLUGIN_EXPORT qn::PluginDescription *PluginGetDescription(qn::PluginDescription *description) {
	return qn::DescribePlugin(description, "OpenGL", "1.0", "OpenGL renderer");
}

QN_PLUGIN_EXPORT int32_t PluginLoad(const qn::PluginContext *context) {
	qn::SetPluginContext(context);
	if (qn::g_renderer_factories)
		(*qn::g_renderer_factories)[factory_name] = &MakeBackend;
	return 0;
}

QN_PLUGIN_EXPORT void PluginUnload() {
	// The back-ends' GL teardown belongs on the render thread, where their contexts are current.
	qn::task_system *tasks = qn::g_task_system;
	if (tasks && tasks->worker_count.load() > 0 && !tasks->is_worker_thread(0))
		qn::run_async(*tasks, [] { qn::CloseLiveGlesBackends(); }, 0, 0).wait();
	else
		qn::CloseLiveGlesBackends();
	if (qn::g_renderer_factories)
		qn::g_renderer_factories->erase(factory_name);
}
