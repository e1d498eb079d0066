#include "foundation/log.h"

#include "foundation/format.h"
#include "foundation/time.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace qn {

namespace {
std::atomic<int> level_mask{6};
std::atomic<bool> show_details{false};

int level_bit(const std::string &level) {
	if (level == "warn")
		return 2;
	if (level == "error")
		return 4;
	if (level == "debug")
		return 8;
	return 0xFFFF;
}
} // namespace

void log(const std::string &message, const std::string &level, const std::string &details) {
	if (message.empty())
		return;
	if ((level_mask.load() & level_bit(level)) == 0)
		return;
	const int64_t t = time_now();
	std::string line = "(" +
		format("%1:%2:%3:%4")
			.arg(static_cast<int32_t>(t / 1000000000))
			.arg(static_cast<int32_t>((t / 1000000) % 1000), 3, '0')
			.arg(static_cast<int32_t>((t / 1000) % 1000), 3, '0')
			.arg(static_cast<int32_t>(t % 1000), 3, '0')
			.str() +
		") ";
	if (!level.empty())
		line += level + ": ";
	line += message;
	if (show_details.load() && !details.empty())
		line += "\n  Details:\n" + details;
	line += "\n";
	[[maybe_unused]] const ssize_t written = ::write(1, line.data(), line.size());
}

void debug(const std::string &message, const std::string &details) { log(message, "debug", details); }
void warn(const std::string &message, const std::string &details) { log(message, "warn", details); }
void error(const std::string &message, const std::string &details) { log(message, "error", details); }
void set_log_level(int mask) { level_mask = mask; }
void set_log_detailed(bool flag) { show_details = flag; }
void flush_log() {}

} // namespace qn
