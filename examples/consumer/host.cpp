// A host program of your own: starts the engine, mounts the folder it runs in, loads the
// engine's plug-ins installed with Quenor and its own plug-in beside it, says which ones it uses
// and shuts down. A file named on the command line is read through the mounted folder. Fails
// when no plug-in loaded.
#include "core/engine.h"
#include "core/plugin_manager.h"
#include "files/file_system.h"
#include "files/path.h"
#include "files/std_file_driver.h"
#include "foundation/format.h"
#include "foundation/log.h"

#include <memory>

int main(int argc, char **argv) {
	// Start-up: the core's singletons; the program's folder is the first plug-in folder.
	qn::Init(argc > 0 ? argv[0] : "");

	// Paths without a prefix are files of the working folder, and nothing above it.
	qn::g_file_system->Mount(std::make_shared<qn::StdFileDriver>(qn::GetCurrentFolder(), true));

	// The plug-ins beside the program, then the engine's own (renderer, audio codecs, gamepads)
	// from where the package installed them.
	qn::g_plugin_manager->folders.push_back(QUENOR_PLUGINS_DIR);
	const uint32_t count = qn::LoadPlugins();
	for (const auto &plugin : qn::g_plugin_manager->loaded)
		qn::log(qn::format("Using plug-in %1 %2").arg(plugin->description.name).arg(plugin->description.version));

	if (argc > 1)
		qn::log(qn::format("%1: %2 bytes").arg(argv[1]).arg(qn::g_file_system->FileSize(argv[1])));

	// Shut-down: unloads the plug-ins and stops the engine's threads.
	qn::Uninit();
	return count > 0 ? 0 : 1;
}
