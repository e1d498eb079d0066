#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace qn_test {

// Runs `f` with standard output sent to a temporary file and returns what it wrote.
template <typename F>
std::string capture_stdout(F f) {
	std::fflush(stdout);
	char path[] = "/tmp/qn_stdout_XXXXXX";
	const int fd = mkstemp(path);
	const int saved = dup(STDOUT_FILENO);
	dup2(fd, STDOUT_FILENO);
	f();
	std::fflush(stdout);
	dup2(saved, STDOUT_FILENO);
	close(saved);
	std::string text;
	lseek(fd, 0, SEEK_SET);
	char buffer[4096];
	ssize_t n;
	while ((n = read(fd, buffer, sizeof(buffer))) > 0)
		text.append(buffer, static_cast<size_t>(n));
	close(fd);
	unlink(path);
	return text;
}

} // namespace qn_test
