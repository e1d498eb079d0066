#include "core/plugin_manager.h"

#include "engine/renderer/gpu_resource.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/registration_sweep.h"
#include "foundation/string_utils.h"
#include "foundation/task_system.h"
#include "files/path.h"
#include "files/std_file_driver.h"

namespace qn {

PluginManager *g_plugin_manager = nullptr;

namespace {

// Lets the tasks that may run plug-in code finish before any plug-in leaves.
void wait_for_pending_tasks() {
	if (g_task_system)
		g_task_system->wait_all();
}

// A task worker keeps the task it ran last until it takes the next one, and the tasks it
// finished aside until it next looks for work; a task a plug-in made is released through the
// plug-in's code. So before a plug-in's library leaves, every worker lets go of all of them.
void release_finished_tasks() {
	if (task_system *system = g_task_system)
		system->release_finished_tasks();
}

const char *text_or_empty(const char *text) { return text ? text : ""; }

// Libraries whose code must outlive their plug-in: reachable until the process ends, never closed.
std::vector<std::unique_ptr<SharedLibrary>> &retained_libraries() {
	static auto *libraries = new std::vector<std::unique_ptr<SharedLibrary>>();
	return *libraries;
}

} // namespace

PluginManager::~PluginManager() { UnloadPlugins(); }

void PluginManager::AddPluginBlacklist(const std::vector<std::string> &patterns) {
	blacklist.insert(blacklist.end(), patterns.begin(), patterns.end());
}

bool PluginManager::LoadPlugin(const std::string &path) {
	auto refuse = [&path](const char *message) {
		debug(format(message).arg(path));
		return false;
	};

	for (const std::string &pattern : blacklist) {
		if (match_wildcard(path.c_str(), pattern.c_str())) {
			debug(format("Ignoring blacklisted plugin ('%1') (matched against '%2')").arg(path).arg(pattern));
			return false;
		}
	}

	auto plugin = std::make_unique<LoadedPlugin>();
	plugin->library = LoadSharedLibrary(path);
	if (!plugin->library)
		return refuse("Plugin shared library load error ('%1')");

	auto get_description =
		reinterpret_cast<PluginGetDescriptionFunction>(plugin->library->GetFunction("PluginGetDescription"));
	if (!get_description)
		return refuse("Plugin description missing ('%1')");
	plugin->load = reinterpret_cast<PluginLoadFunction>(plugin->library->GetFunction("PluginLoad"));
	if (!plugin->load)
		return refuse("Plugin load entry point missing ('%1')");
	plugin->unload = reinterpret_cast<PluginUnloadFunction>(plugin->library->GetFunction("PluginUnload"));
	if (!plugin->unload)
		return refuse("Plugin unload entry point missing ('%1')");

	plugin->path = path;
	PluginDescription scratch;
	const PluginDescription *reported = get_description(&scratch);
	// A plug-in that hands back no record has no description to copy.
	if (!reported)
		return refuse("Plugin description missing ('%1')");
	plugin->description = *reported;

	// Loading a module that is already loaded hands back the same module, whose description
	// points at the same texts: only the extra reference is released below.
	for (const auto &other : loaded) {
		if (other->description.name == plugin->description.name)
			return refuse("Plugin already loaded ('%1')");
	}

	if (plugin->description.api_version != kPluginApiVersion)
		return refuse("Incompatible plugin API version ('%1')");
	if (plugin->description.host_version != kPluginHostVersion)
		return refuse("Incompatible plugin host version ('%1')");
	if (!(plugin->description.flags & kPluginSameBuildEnvironment))
		return refuse("Incompatible plugin build environment ('%1')");

	PluginContext context;
	GetPluginContext(&context);
	if (plugin->load(&context) != 0) {
		// PluginUnload is not called for a plug-in that failed, so whatever it registered
		// before failing is taken out here, before its code leaves with the library.
		SweepModuleRegistrations(reinterpret_cast<const void *>(plugin->load));
		return refuse("Plugin failed while initializing ('%1')");
	}

	log(format(" - Plugin %1 [%2] version %3")
			.arg(text_or_empty(plugin->description.name))
			.arg(text_or_empty(plugin->description.description))
			.arg(text_or_empty(plugin->description.version)));
	loaded.push_back(std::move(plugin));
	return true;
}

uint32_t PluginManager::LoadPluginsFromFolder(std::string folder) {
	folder = CleanPath(folder) + "/";
	log(format("Scanning for plugin in '%1'...").arg(folder));

	auto driver = std::make_shared<StdFileDriver>(std::string(), false);
	const std::vector<DirEntry> entries = driver->GetDirectoryEntries(folder, "*.so", DirEntryFile);
	SetSharedLibraryFolder(folder);

	uint32_t count = 0;
	for (const DirEntry &entry : entries) {
		if (LoadPlugin(entry.name))
			++count;
	}
	log(format("%1 plugin(s) loaded").arg(count));
	return count;
}

uint32_t PluginManager::LoadPlugins() {
	log(format("Load plugins from %1 default paths").arg(static_cast<uint32_t>(folders.size())));
	uint32_t count = 0;
	// A copy: a plug-in could add a folder while it loads.
	const std::vector<std::string> scan = folders;
	for (const std::string &folder : scan)
		count += LoadPluginsFromFolder(folder);
	log(format("%1 plugin(s) loaded").arg(count));
	return count;
}

void PluginManager::UnloadPlugins() {
	wait_for_pending_tasks();
	for (auto &plugin : loaded) {
		debug(format("Unloading plugin %1 [%2]")
				  .arg(text_or_empty(plugin->description.name))
				  .arg(text_or_empty(plugin->description.description)));
		plugin->unload();
		// The deletions its unload posted (a closed renderer drops its cached textures) run now,
		// while the plug-in's code is there.
		wait_for_pending_tasks();
		const void *module_address = reinterpret_cast<const void *>(plugin->load);
		SweepModuleRegistrations(module_address);
		// GPU objects the plug-in made and the host still holds carry the plug-in's code (their
		// records and deleters): dropping one after the library left would crash.
		const size_t held = CountModuleGpuObjects(ModuleCode(module_address));
		if (held) {
			warn(format("Plugin %1 unloaded while %2 GPU object(s) it made are still held, its library stays loaded")
					 .arg(text_or_empty(plugin->description.name))
					 .arg(static_cast<uint32_t>(held))
					 .str());
			retained_libraries().push_back(std::move(plugin->library));
		}
		release_finished_tasks();
		plugin->library.reset();
	}
	loaded.clear();
}

void AddPluginBlacklist(const std::vector<std::string> &patterns) {
	if (g_plugin_manager)
		g_plugin_manager->AddPluginBlacklist(patterns);
}

bool LoadPlugin(const std::string &path) { return g_plugin_manager && g_plugin_manager->LoadPlugin(path); }

uint32_t LoadPluginsFromFolder(std::string folder) {
	return g_plugin_manager ? g_plugin_manager->LoadPluginsFromFolder(std::move(folder)) : 0;
}

uint32_t LoadPlugins() { return g_plugin_manager ? g_plugin_manager->LoadPlugins() : 0; }

void UnloadPlugins() {
	if (g_plugin_manager)
		g_plugin_manager->UnloadPlugins();
}

} // namespace qn
