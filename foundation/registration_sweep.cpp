/*
 * Keeps one process-wide list of sweeper functions and runs them all against a module, adding up
 * what they removed.
 */
#include "foundation/registration_sweep.h"

#include <thread>

namespace qn {

namespace {

// Filled by static initialisers, before main; read when a module unloads.
std::vector<RegistrationSweeper> &sweepers() {
	// Built at first use, so static objects in other source files can add sweepers whatever the
	// initialisation order.
	static std::vector<RegistrationSweeper> list;
	return list;
}

} // namespace

RemovedCallables::~RemovedCallables() {
	for (auto &callable : held) {
		// Waits for emissions still holding the callable; a sweep started from inside a removed
		// callback would therefore wait forever.
		while (callable.use_count() > 1)
			std::this_thread::yield();
		callable.reset();
	}
}

void AddRegistrationSweeper(RegistrationSweeper sweeper) { sweepers().push_back(sweeper); }

size_t SweepModuleRegistrations(const void *module_address) {
	const ModuleCode module(module_address);
	if (!module.valid())
		return 0;
	size_t count = 0;
	RemovedCallables callables;
	for (RegistrationSweeper sweeper : sweepers())
		count += sweeper(module, callables);
	return count;
}

} // namespace qn
