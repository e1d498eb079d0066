#include "foundation/time.h"

#include <chrono>

namespace qn {

namespace {
const int64_t engine_start = std::chrono::duration_cast<std::chrono::nanoseconds>(
	std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t time_now() {
	const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
		std::chrono::steady_clock::now().time_since_epoch()).count();
	return now - engine_start;
}

} // namespace qn
