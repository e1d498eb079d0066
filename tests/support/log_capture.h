#pragma once

// The one way tests read what the log printed: standard output captured at the descriptor, so
// the log's unbuffered writes are caught as well as stdio's.

#include "foundation/log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace qn_test {

// Runs `f` with standard output sent to a temporary file and returns what it wrote.
template <typename F>
std::string capture_stdout(F &&f) {
	std::fflush(stdout);
	char path[] = "/tmp/qn_stdout_XXXXXX";
	const int fd = mkstemp(path);
	const int saved = dup(STDOUT_FILENO);
	dup2(fd, STDOUT_FILENO);
	f(); // an ASSERT inside only leaves f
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

// Every level, for capture_log.
constexpr int kEveryLogLevel = qn::LogLevel::All;

// The log lines printed while `action` runs, flushed before they are read. The level mask in
// force is the caller's own.
template <typename Action>
std::string capture_log(Action &&action) {
	return capture_stdout([&] {
		action();
		qn::flush_log();
	});
}

// The same with the given level mask in force meanwhile; the default mask returns after.
template <typename Action>
std::string capture_log(int level_mask, Action &&action) {
	struct Levels {
		explicit Levels(int mask) { qn::set_log_level(mask); }
		~Levels() { qn::set_log_level(qn::LogLevel::Default); }
	} levels(level_mask);
	return capture_log(action);
}

// The lines of captured log text without their time stamps: "level: message", or the message
// alone for the plain level.
inline std::vector<std::string> log_lines(const std::string &text) {
	std::vector<std::string> lines;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string line = text.substr(start, end - start);
		if (line.size() > 1 && line[0] == '(') {
			const size_t close = line.find(") ");
			if (close != std::string::npos)
				line.erase(0, close + 2);
		}
		lines.push_back(line);
		start = end + 1;
	}
	return lines;
}

// The other way, for a test that owns its log system and has threads log at once: an output
// function that keeps every line, whatever its level (install it with LogSystem::SetOutput).
// Every logged line as "level: message" (or the message alone for an empty level).
class LogCapture {
public:
	static LogCapture &get() {
		static LogCapture capture;
		return capture;
	}
	static void output(const std::string &, const std::string &message, const std::string &level,
		const std::string &, int32_t, bool) {
		LogCapture &self = get();
		std::lock_guard<std::mutex> lock(self.mutex);
		self.lines.push_back(level.empty() ? message : level + ": " + message);
	}
	std::vector<std::string> take() {
		std::lock_guard<std::mutex> lock(mutex);
		std::vector<std::string> out;
		out.swap(lines);
		return out;
	}

private:
	std::mutex mutex;
	std::vector<std::string> lines;
};

inline bool contains(const std::vector<std::string> &lines, const std::string &line) {
	for (const auto &l : lines)
		if (l == line)
			return true;
	return false;
}

inline bool contains_text(const std::vector<std::string> &lines, const std::string &text) {
	for (const auto &l : lines)
		if (l.find(text) != std::string::npos)
			return true;
	return false;
}

// Index of the first line equal to `line`, or -1.
inline long index_of(const std::vector<std::string> &lines, const std::string &line) {
	for (size_t i = 0; i < lines.size(); ++i)
		if (lines[i] == line)
			return static_cast<long>(i);
	return -1;
}

} // namespace qn_test
