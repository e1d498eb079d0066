#pragma once

// One way to capture the log in tests: a log output that keeps every line, whatever its level.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qn_test {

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
