#pragma once

// Whether a mutex is held, read without taking it. Threads waiting for a busy lock watch it with
// plain reads: every failed locking attempt takes the lock's cache line away from the holder,
// who then pays for it again when it unlocks.

#include <mutex>

namespace qn::detail {

// A hint only: the answer may be stale as soon as it is given.
bool MutexLooksHeld(std::mutex &mutex);

} // namespace qn::detail
