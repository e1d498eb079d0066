#pragma once

#include "foundation/signal.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

// The bits of a level mask (set_log_level, LogSystem::SetLevelMask): a line of level "warn",
// "error" or "debug" prints when its bit is set; lines of any other level always print.
namespace LogLevel {
inline constexpr int32_t Warn = 2;
inline constexpr int32_t Error = 4;
inline constexpr int32_t Debug = 8;
inline constexpr int32_t Default = Warn | Error; // the mask the log starts with
inline constexpr int32_t All = 0xFFFF;
} // namespace LogLevel

class timer_thread;

// One queued log record, handed to the listeners in batches.
struct LogEntry {
	std::string message;
	std::string level;
	std::string details;
};

// The process-wide log: prints each message at once through the output callback (standard output
// by default, filtered by the level mask), keeps the last 8192 bytes of logged text in a tail, and
// queues entries that the timer thread hands to the listeners every 5 ms.
class LogSystem {
public:
	// Output callback: (timestamp, message, level, details, level mask, show details).
	using OutputFunction = void (*)(const std::string &timestamp, const std::string &message,
		const std::string &level, const std::string &details, int32_t level_mask, bool show_details);

	static constexpr uint32_t kTailSize = 8192;
	static constexpr int64_t kFlushPeriod = 5000000;

	// `timer` is the timer thread that runs the flush; null means the engine's g_timer_thread.
	explicit LogSystem(timer_thread *timer = nullptr);
	~LogSystem();

	LogSystem(const LogSystem &) = delete;
	LogSystem &operator=(const LogSystem &) = delete;

	void Log(const std::string &message, const std::string &level, const std::string &details);
	// Hands the pending entries to the listeners; the body of the periodic flush timer.
	void Flush();
	// Stops flushing: removes the flush timer, flushes once, drops listeners and pending entries.
	// Later messages are still printed and kept in the tail, but no longer queued.
	void Shutdown();

	// The standard-output printer: "(" timestamp ") " level ": " message, one write per line.
	static void DefaultOutput(const std::string &timestamp, const std::string &message, const std::string &level,
		const std::string &details, int32_t level_mask, bool show_details);
	// "seconds:ms:us:ns" with three digits for each part below the second.
	static std::string FormatTimestamp(int64_t time);

	// Appends to the tail (taking the tail mutex).
	void AppendToTail(const std::string &text);
	// A copy of the tail text.
	std::string GetTail() const;
	// The tail text itself, NUL-terminated, for readers that cannot lock (the crash report).
	const char *TailText() const { return tail_buffer + tail_start; }

	void SetOutput(OutputFunction function) { output.store(function ? function : &DefaultOutput); }
	void SetLevelMask(int32_t mask) { level_mask.store(mask); }
	int32_t GetLevelMask() const { return level_mask.load(); }
	void SetShowDetails(bool flag) { show_details.store(flag); }
	bool GetShowDetails() const { return show_details.load(); }
	// Index of the flush timer in its timer thread; -1 while none is armed.
	int32_t GetFlushTimer() const { return flush_timer.load(); }

	// Receivers of queued entries, called on the timer thread.
	Signal<void(const std::vector<LogEntry> &)> listeners;

private:
	void append_to_tail_locked(const char *data, size_t size);
	void arm_flush_timer();

	std::atomic<OutputFunction> output;
	std::mutex pending_mutex;
	std::vector<LogEntry> pending;
	mutable std::mutex tail_mutex;
	// The tail is the window [tail_start, tail_start + tail_length) of a buffer twice its size,
	// so that dropping old text only moves the window; the text is moved back to the front
	// once the window reaches the end (at most once per 8 KB logged).
	char tail_buffer[2 * kTailSize + 1] = {};
	uint32_t tail_start = 0;
	uint32_t tail_length = 0;
	std::atomic<int32_t> level_mask{LogLevel::Default};
	std::atomic<bool> show_details{false};
	std::atomic<int32_t> flush_timer{-1};
	// The time origin of the copy of the core that made this log (the host's): plug-ins log here
	// with their own copies, whose clocks start at their own load, and stamp their lines on the
	// host's clock all the same.
	int64_t clock_origin;

	timer_thread *timer;                       // as given to the constructor
	std::mutex arm_mutex;                      // makes the arming happen once
	timer_thread *armed_timer = nullptr;       // the timer thread that holds the flush timer
	std::atomic<bool> shut_down{false};
};

// The engine's log system, created by start-up.
extern LogSystem *g_log_system;

// Free logging functions on the process-wide log system. Before it exists they print through
// the default output (with the mask given to set_log_level) and keep nothing.
void log(const std::string &message, const std::string &level = {}, const std::string &details = {});
void debug(const std::string &message, const std::string &details = {});
void warn(const std::string &message, const std::string &details = {});
void error(const std::string &message, const std::string &details = {});
void set_log_level(int mask); // a mask of LogLevel bits
void set_log_detailed(bool flag);
void flush_log();

} // namespace qn
