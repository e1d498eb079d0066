#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

// One opened section.
struct ProfilerEvent {
	uint32_t thread = 0; // kernel id of the thread that opened it
	int64_t start = 0;
	int64_t end = 0;     // 0 while open
	std::string details;
};

// A section name seen in the current frame and its events (indices into the frame's events).
struct ProfilerSection {
	std::string name;
	std::vector<uint32_t> events;
};

struct ProfilerSectionTotal {
	std::string name;
	int64_t total = 0;
	std::vector<uint32_t> events;
};

// Snapshot of a finished frame.
struct ProfilerFrame {
	int32_t frame = 0;
	std::vector<ProfilerEvent> events;
	std::vector<ProfilerSectionTotal> sections; // sorted by name
	int64_t start = 0;
	int64_t end = 0;
};

// The process-wide frame profiler: named sections opened from any thread, turned into a snapshot
// with per-section totals at the end of each frame.
class Profiler {
public:
	static constexpr size_t kBucketCount = 256;

	uint32_t BeginSection(const std::string &name, const std::string &details);
	// Ends the event with that index in the current frame; an index past the events does nothing.
	void EndSection(uint32_t event_index);
	// Captures the frame into the last-frame snapshot and starts an empty frame.
	void EndFrame();
	void CaptureFrame(ProfilerFrame &snapshot);

	// The two halves of the name lookup; they take no lock.
	uint32_t FindOrAddSection(uint32_t bucket, const std::string &name);
	static uint32_t HashName(const std::string &name);

	// Readers of the last frame hold the lock while they read it.
	void Lock() { mutex.lock(); }
	void Unlock() { mutex.unlock(); }
	const ProfilerFrame &GetLastFrame() const { return last_frame; }
	int32_t GetFrameCounter() const { return frame_counter; }

private:
	std::mutex mutex;
	std::array<std::vector<uint32_t>, kBucketCount> buckets;
	std::vector<ProfilerSection> sections;
	std::vector<ProfilerEvent> events;
	int32_t frame_counter = 0;
	ProfilerFrame last_frame;
};

// The engine's profiler, created by start-up.
extern Profiler *g_profiler;

// Opens a named section on the process-wide profiler for the guard's lifetime.
class ProfileSection {
public:
	explicit ProfileSection(const std::string &name, const std::string &details = {});
	// The same for a name given as text: the string is made only when a profiler runs, so a
	// section on a hot path costs no allocation while none does.
	explicit ProfileSection(const char *name) : profiler(g_profiler) {
		if (profiler)
			Begin(name);
	}
	~ProfileSection() { End(); }
	ProfileSection(const ProfileSection &) = delete;
	ProfileSection &operator=(const ProfileSection &) = delete;

	// Closes the section now; later calls (and the destructor) do nothing.
	void End();

private:
	void Begin(const std::string &name, const std::string &details = {});

	bool active = false;
	uint32_t event_index = 0;
	Profiler *profiler = nullptr; // the profiler the section was opened on
};

} // namespace qn
