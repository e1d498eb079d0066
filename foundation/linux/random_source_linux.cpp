/*
 * Fills a buffer with random bytes from getrandom, switching to the urandom device when that call
 * fails for a reason other than an interruption.
 */
#include "foundation/detail/random_source.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace qn::detail {

namespace {

bool FillFromDevice(uint8_t *out, size_t n) {
	const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	size_t got = 0;
	while (got < n) {
		const ssize_t r = ::read(fd, out + got, n - got);
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			break;
		got += size_t(r);
	}
	::close(fd);
	return got == n;
}

} // namespace

bool FillRandom(uint8_t *out, size_t n) {
	size_t got = 0;
	while (got < n) {
		const ssize_t r = ::getrandom(out + got, n - got, 0);
		if (r < 0) {
			if (errno == EINTR)
				continue;
			// Starts again at the beginning of the buffer, overwriting bytes already obtained.
			return FillFromDevice(out, n); // a kernel without getrandom
		}
		got += size_t(r);
	}
	return true;
}

} // namespace qn::detail
