#include "foundation/task.h"

#include <cstdio>

namespace qn {

task::~task() = default;

const char *task::debug_name() {
	// One buffer per thread: labels asked for on different threads never overwrite each other.
	thread_local char label[40];
	std::snprintf(label, sizeof(label), "task @%p", static_cast<const void *>(this));
	return label;
}

} // namespace qn
