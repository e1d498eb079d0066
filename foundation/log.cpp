#include "foundation/log.h"

#include "foundation/detail/console.h"
#include "foundation/format.h"
#include "foundation/registration_sweep.h"
#include "foundation/time.h"
#include "foundation/timer_thread.h"

#include <algorithm>
#include <cstring>

namespace qn {

LogSystem *g_log_system = nullptr;

namespace {

int32_t level_bit(const std::string &level) {
	if (level == "warn")
		return LogLevel::Warn;
	if (level == "error")
		return LogLevel::Error;
	if (level == "debug")
		return LogLevel::Debug;
	return LogLevel::All;
}

// Settings used while no log system exists.
std::atomic<int32_t> fallback_mask{LogLevel::Default};
std::atomic<bool> fallback_details{false};

} // namespace

LogSystem::LogSystem(timer_thread *timer) : output(&DefaultOutput), clock_origin(time_origin()), timer(timer) {}

LogSystem::~LogSystem() {
	// The timer thread must not call Flush on a destroyed object.
	std::lock_guard<std::mutex> lock(arm_mutex);
	if (!shut_down.load() && armed_timer && flush_timer.load() >= 0)
		armed_timer->remove_periodic_timer(flush_timer.load());
}

std::string LogSystem::FormatTimestamp(int64_t t) {
	// The text of format("%1:%2:%3:%4") with the whole seconds and then the milliseconds,
	// microseconds and nanoseconds as three digits each (fill '0'), written directly: every
	// message pays for it, printed or not.
	const int32_t parts[3] = {static_cast<int32_t>((t / 1000000) % 1000), static_cast<int32_t>((t / 1000) % 1000),
		static_cast<int32_t>(t % 1000)};
	std::string text = std::to_string(static_cast<int32_t>(t / 1000000000));
	for (const int32_t part : parts) {
		if (part < 0) {
			// Only a time before the start gives negative parts; keep the formatter's text.
			text += ':';
			text += format("%1").arg(part, 3, '0').str();
			continue;
		}
		const char digits[4] = {':', char('0' + part / 100), char('0' + part / 10 % 10), char('0' + part % 10)};
		text.append(digits, 4);
	}
	return text;
}

void LogSystem::Log(const std::string &message, const std::string &level, const std::string &details) {
	if (message.empty())
		return;
	const std::string timestamp = FormatTimestamp(time_now() + (time_origin() - clock_origin));
	output.load()(timestamp, message, level, details, level_mask.load(), show_details.load());
	{
		std::lock_guard<std::mutex> lock(tail_mutex);
		append_to_tail_locked(message.data(), message.size());
		append_to_tail_locked("\n", 1);
	}
	{
		std::lock_guard<std::mutex> lock(pending_mutex);
		if (!shut_down.load() && listeners.ConnectionCount() > 0)
			pending.push_back({message, level, details});
	}
	if (flush_timer.load() == -1 && !shut_down.load())
		arm_flush_timer();
}

void LogSystem::arm_flush_timer() {
	timer_thread *target = timer ? timer : g_timer_thread;
	// A message logged by a timer callback cannot add a timer to its own thread (the timer
	// mutex is held); a later message arms it.
	if (!target || target->is_current_thread())
		return;
	std::lock_guard<std::mutex> lock(arm_mutex);
	if (flush_timer.load() != -1 || shut_down.load())
		return;
	const int32_t index = target->add_periodic_timer([this] { Flush(); }, kFlushPeriod, 0);
	armed_timer = target;
	flush_timer.store(index);
}

void LogSystem::Flush() {
	std::vector<LogEntry> entries;
	{
		std::lock_guard<std::mutex> lock(pending_mutex);
		entries.swap(pending);
	}
	listeners.Emit(entries);
}

void LogSystem::Shutdown() {
	{
		std::lock_guard<std::mutex> lock(arm_mutex);
		if (shut_down.exchange(true))
			return;
		if (armed_timer && flush_timer.load() >= 0)
			armed_timer->remove_periodic_timer(flush_timer.load());
	}
	Flush();
	std::lock_guard<std::mutex> lock(pending_mutex);
	listeners.DisconnectAll();
	pending.clear();
}

void LogSystem::AppendToTail(const std::string &text) {
	std::lock_guard<std::mutex> lock(tail_mutex);
	append_to_tail_locked(text.data(), text.size());
}

std::string LogSystem::GetTail() const {
	std::lock_guard<std::mutex> lock(tail_mutex);
	return std::string(tail_buffer + tail_start, tail_length);
}

void LogSystem::append_to_tail_locked(const char *data, size_t size) {
	// Only the last kTailSize bytes of a longer text count.
	const size_t take = std::min<size_t>(size, kTailSize);
	data += size - take;
	if (tail_length + take > kTailSize) {
		// Drop the oldest bytes so that the new ones fit.
		const size_t drop = tail_length + take - kTailSize;
		tail_start += static_cast<uint32_t>(drop);
		tail_length -= static_cast<uint32_t>(drop);
	}
	if (tail_start + tail_length + take > 2 * kTailSize) {
		std::memmove(tail_buffer, tail_buffer + tail_start, tail_length);
		tail_start = 0;
	}
	std::memcpy(tail_buffer + tail_start + tail_length, data, take);
	tail_length += static_cast<uint32_t>(take);
	tail_buffer[tail_start + tail_length] = '\0';
}

void LogSystem::DefaultOutput(const std::string &timestamp, const std::string &message, const std::string &level,
	const std::string &details, int32_t level_mask, bool show_details) {
	if ((level_mask & level_bit(level)) == 0)
		return;
	std::string line;
	line.reserve(timestamp.size() + level.size() + message.size() + details.size() + 20);
	line += "(";
	line += timestamp;
	line += ") ";
	if (!level.empty()) {
		line += level;
		line += ": ";
	}
	line += message;
	if (show_details && !details.empty()) {
		line += "\n  Details:\n";
		line += details;
	}
	line += "\n";
	// One write for the whole line, so that lines of several threads do not mix.
	detail::WriteToStandardStream(detail::StandardStream::Output, line.data(), line.size());
}

void log(const std::string &message, const std::string &level, const std::string &details) {
	if (LogSystem *system = g_log_system) {
		system->Log(message, level, details);
		return;
	}
	if (message.empty())
		return;
	LogSystem::DefaultOutput(LogSystem::FormatTimestamp(time_now()), message, level, details, fallback_mask.load(),
		fallback_details.load());
}

void debug(const std::string &message, const std::string &details) { log(message, "debug", details); }
void warn(const std::string &message, const std::string &details) { log(message, "warn", details); }
void error(const std::string &message, const std::string &details) { log(message, "error", details); }

void set_log_level(int mask) {
	fallback_mask.store(mask);
	if (LogSystem *system = g_log_system)
		system->SetLevelMask(mask);
}

void set_log_detailed(bool flag) {
	fallback_details.store(flag);
	if (LogSystem *system = g_log_system)
		system->SetShowDetails(flag);
}

void flush_log() {
	if (LogSystem *system = g_log_system)
		system->Flush();
}

namespace {

// Listeners a module connected.
size_t sweep_log_listeners(const ModuleCode &module, RemovedCallables &callables) {
	LogSystem *system = g_log_system;
	return system ? callables.sweep(system->listeners, module) : 0;
}
const SweeperRegistration log_sweeper(&sweep_log_listeners);

} // namespace

} // namespace qn
