// A module's code is the shared object dladdr finds an address in.

#include "foundation/registration_sweep.h"

#include <dlfcn.h>

namespace qn {

ModuleCode::ModuleCode(const void *address) {
	Dl_info info;
	if (address && dladdr(address, &info) != 0)
		base = info.dli_fbase;
}

bool ModuleCode::owns(const void *address) const {
	Dl_info info;
	return base && address && dladdr(address, &info) != 0 && info.dli_fbase == base;
}

} // namespace qn
