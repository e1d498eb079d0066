// A host program of your own: starts the engine, loads the plug-ins beside it, says which ones
// it uses and shuts down. Fails when no plug-in loaded.
#include "core/engine.h"
#include "core/plugin_manager.h"
#include "foundation/format.h"
#include "foundation/log.h"

int main(int argc, char **argv) {
	qn::Init(argc > 0 ? argv[0] : "");
	const uint32_t count = qn::LoadPlugins();
	for (const auto &plugin : qn::g_plugin_manager->loaded)
		qn::log(qn::format("Using plug-in %1 %2").arg(plugin->description.name).arg(plugin->description.version));
	qn::Uninit();
	return count > 0 ? 0 : 1;
}
