#include "foundation/detail/lock_probe.h"

#include <pthread.h>

namespace qn::detail {

bool MutexLooksHeld(std::mutex &mutex) {
	// The C library keeps the lock word first: 0 free, otherwise held (with or without sleepers).
	return __atomic_load_n(&mutex.native_handle()->__data.__lock, __ATOMIC_RELAXED) != 0;
}

} // namespace qn::detail
