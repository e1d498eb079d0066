/*
 * Writes a buffer to standard output or error with raw write calls, resuming after partial writes
 * and interruptions and giving up silently on other failures.
 */
#include "foundation/detail/console.h"

#include <cerrno>
#include <unistd.h>

namespace qn::detail {

void WriteToStandardStream(StandardStream stream, const char *data, size_t size) {
	const int fd = stream == StandardStream::Error ? STDERR_FILENO : STDOUT_FILENO;
	while (size > 0) {
		const ssize_t written = ::write(fd, data, size);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return;
		data += written;
		size -= static_cast<size_t>(written);
	}
}

} // namespace qn::detail
