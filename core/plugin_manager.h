#pragma once

#include "core/plugin_context.h"
#include "platform/services/shared_library.h"

#include <memory>
#include <string>
#include <vector>

namespace qn {

// One loaded plug-in.
struct LoadedPlugin {
	std::string path;                       // as given to LoadPlugin (a bare name from a scan)
	std::unique_ptr<SharedLibrary> library; // destroying it unloads the library
	PluginDescription description;          // its texts point into the plug-in's image
	PluginLoadFunction load = nullptr;
	PluginUnloadFunction unload = nullptr;
};

// The plug-in host: loads plug-ins, checks that each fits this host, hands it the host's core
// singletons and unloads them all at shut-down. No lock: every operation runs on the main thread.
//
// Whatever a plug-in leaves in the host's registries (codecs, input providers and devices,
// factories, components, signal connections) is removed before its code leaves the process:
// after a PluginLoad that failed, and after its PluginUnload.
class PluginManager {
public:
	PluginManager() = default;
	PluginManager(const PluginManager &) = delete;
	PluginManager &operator=(const PluginManager &) = delete;
	// Unloads what is still loaded (the engine's manager is never destroyed).
	~PluginManager();

	// Appends wildcard patterns that a plug-in path must not match as a whole.
	void AddPluginBlacklist(const std::vector<std::string> &patterns);
	// Loads and initialises one plug-in; true when it joined the loaded list.
	bool LoadPlugin(const std::string &path);
	// Loads every "*.so" file of the folder; returns how many loaded.
	uint32_t LoadPluginsFromFolder(std::string folder);
	// Loads the plug-ins of every default folder; returns how many loaded.
	uint32_t LoadPlugins();
	// Waits for all pending tasks, then unloads every plug-in, first loaded first.
	void UnloadPlugins();

	const std::vector<std::unique_ptr<LoadedPlugin>> &GetLoaded() const { return loaded; }

	std::vector<std::unique_ptr<LoadedPlugin>> loaded; // in load order
	std::vector<std::string> folders;                  // default folders
	std::vector<std::string> blacklist;                // wildcard patterns
};

// The engine's plug-in manager, created by start-up; shared with plug-ins.
extern PluginManager *g_plugin_manager;

// The operations on the process-wide manager (nothing happens, and 0 or false comes back, while
// there is none).
void AddPluginBlacklist(const std::vector<std::string> &patterns);
bool LoadPlugin(const std::string &path);
uint32_t LoadPluginsFromFolder(std::string folder);
uint32_t LoadPlugins();
void UnloadPlugins();

} // namespace qn
