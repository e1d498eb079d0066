#include "foundation/thread.h"

#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <new>
#include <unordered_map>
#include <utility>

namespace qn {

namespace {

struct NameRegistry {
	std::mutex mutex;
	std::unordered_map<uint32_t, std::string> names;
	// Kernel id of every thread that named itself, by its pthread handle, so the priority
	// wrapper can reach a thread other than the caller.
	std::unordered_map<pthread_t, uint32_t> kernel_ids;
};

NameRegistry &registry() {
	// In static storage and never destroyed: threads may still name themselves while the process
	// exits.
	alignas(NameRegistry) static unsigned char storage[sizeof(NameRegistry)];
	static NameRegistry *instance = new (storage) NameRegistry;
	return *instance;
}

// Every plug-in has its own copy of this registry. When a copy leaves the process (its plug-in
// unloaded, or the process ending) the names it holds are dropped, so that nothing it allocated
// outlives the code that could reach it.
struct RegistryRelease {
	~RegistryRelease() {
		NameRegistry &r = registry();
		std::lock_guard<std::mutex> lock(r.mutex);
		std::unordered_map<uint32_t, std::string>().swap(r.names);
		std::unordered_map<pthread_t, uint32_t>().swap(r.kernel_ids);
	}
} registry_release;

bool read_number(const std::string &path, long &value) {
	FILE *file = std::fopen(path.c_str(), "r");
	if (!file)
		return false;
	const bool ok = std::fscanf(file, "%ld", &value) == 1;
	std::fclose(file);
	return ok;
}

bool is_cpu_entry(const char *name) {
	if (name[0] != 'c' || name[1] != 'p' || name[2] != 'u' || name[3] == '\0')
		return false;
	for (const char *p = name + 3; *p; ++p)
		if (*p < '0' || *p > '9')
			return false;
	return true;
}

const detail::ProcessorRecord &processor_record() {
	static const detail::ProcessorRecord record =
		detail::ReadProcessorRecord("/sys/devices/system/cpu", sysconf(_SC_NPROCESSORS_ONLN));
	return record;
}

// Kernel id of the thread behind a handle: the caller's own, or one that named itself.
bool kernel_id_of(pthread_t thread, uint32_t &id) {
	if (pthread_equal(thread, pthread_self())) {
		id = GetCurrentThreadId();
		return true;
	}
	NameRegistry &r = registry();
	std::lock_guard<std::mutex> lock(r.mutex);
	for (const auto &[handle, kernel_id] : r.kernel_ids) {
		if (pthread_equal(handle, thread)) {
			id = kernel_id;
			return true;
		}
	}
	return false;
}

} // namespace

uint32_t GetCurrentThreadId() {
	thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
	return id;
}

void SetThreadName(const std::string &name) {
	const uint32_t id = GetCurrentThreadId();
	{
		NameRegistry &r = registry();
		std::lock_guard<std::mutex> lock(r.mutex);
		r.names[id] = name;
		r.kernel_ids[pthread_self()] = id;
	}
	// The handle is only valid while the thread lives: forget it when the thread ends, so that
	// a later thread reusing the handle is not mistaken for this one.
	struct HandleRelease {
		~HandleRelease() {
			NameRegistry &r = registry();
			std::lock_guard<std::mutex> lock(r.mutex);
			r.kernel_ids.erase(pthread_self());
		}
	};
	thread_local HandleRelease release;
	(void)release;
	// The kernel keeps 15 bytes; don't cut inside a UTF-8 sequence. The name is copied into a
	// buffer of this call, so threads naming themselves at once never share storage.
	size_t length = name.size();
	if (length > 15) {
		length = 15;
		while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
			--length;
	}
	char buffer[16];
	name.copy(buffer, length);
	buffer[length] = '\0';
	pthread_setname_np(pthread_self(), buffer);
}

std::string GetThreadName(uint32_t thread_id) {
	NameRegistry &r = registry();
	std::lock_guard<std::mutex> lock(r.mutex);
	const auto it = r.names.find(thread_id);
	return it == r.names.end() ? std::string("Unnamed") : it->second;
}

uint32_t GetCPUCount() { return processor_record().logical; }
uint32_t GetCPUCoreCount() { return processor_record().cores; }

bool SetThreadAffinity(ThreadHandle thread, uint32_t mask) {
	if (mask == 0)
		return false;
	cpu_set_t set;
	CPU_ZERO(&set);
	for (int bit = 0; bit < 32; ++bit)
		if (mask & (1u << bit))
			CPU_SET(bit, &set);
	return pthread_setaffinity_np(thread, sizeof(set), &set) == 0;
}

bool SetThreadPriorityLevel(ThreadHandle thread, int32_t level) {
	if (level < 0 || level > 6)
		return false;
	sched_param param{};
	param.sched_priority = 0;
	if (level == 0)
		return pthread_setschedparam(thread, SCHED_IDLE, &param) == 0;
	uint32_t id = 0;
	if (!kernel_id_of(thread, id))
		return false;
	// Leave the idle policy (if set) before the nice value applies.
	int policy = 0;
	sched_param current{};
	if (pthread_getschedparam(thread, &policy, &current) != 0)
		return false;
	if (policy != SCHED_OTHER && pthread_setschedparam(thread, SCHED_OTHER, &param) != 0)
		return false;
	return setpriority(PRIO_PROCESS, static_cast<id_t>(id), detail::PriorityLevelNice(level)) == 0;
}

namespace detail {

int PriorityLevelNice(int32_t level) {
	switch (level) {
	case 1: return 10;   // lowest
	case 2: return 5;    // below normal
	case 3: return 0;    // normal
	case 4: return -5;   // above normal
	case 5: return -10;  // highest
	case 6: return -20;  // time critical
	default: return 0;
	}
}

ProcessorRecord ReadProcessorRecord(const std::string &cpu_folder, long logical_count) {
	ProcessorRecord record;
	if (logical_count <= 0)
		return record; // the query failed: one core, one logical processor
	record.logical = static_cast<uint32_t>(logical_count);

	// A physical core is one (package, core) pair among the processors sysfs describes.
	std::set<std::pair<long, long>> cores;
	if (DIR *dir = opendir(cpu_folder.c_str())) {
		while (const dirent *entry = readdir(dir)) {
			if (!is_cpu_entry(entry->d_name))
				continue;
			const std::string topology = cpu_folder + "/" + entry->d_name + "/topology/";
			long package = 0, core = 0;
			if (read_number(topology + "physical_package_id", package) && read_number(topology + "core_id", core))
				cores.emplace(package, core);
		}
		closedir(dir);
	}
	if (cores.empty())
		return ProcessorRecord{}; // the query failed: one core, one logical processor
	record.cores = static_cast<uint32_t>(cores.size());
	return record;
}

} // namespace detail

} // namespace qn
