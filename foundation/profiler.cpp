/*
 * Records timed, named sections from several threads and turns them into a sorted snapshot at the
 * end of each frame. Opening a section finds its name through a hash bucket and appends an event,
 * whose index is the handle for closing it. One mutex guards the live lists and the snapshot.
 * Ending a frame empties the lists, so an index has meaning only within the frame that issued it.
 */
#include "foundation/profiler.h"

#include "foundation/thread.h"
#include "foundation/time.h"

#include <algorithm>

namespace qn {

Profiler *g_profiler = nullptr;

namespace {

// Names compare byte by byte as signed 8-bit values; a prefix sorts first.
bool name_less(const std::string &a, const std::string &b) {
	// The cast fixes an order that plain char leaves to the platform: byte 0xC3 is -61 here and
	// sorts before 'A' at 65.
	return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
		[](char x, char y) { return static_cast<signed char>(x) < static_cast<signed char>(y); });
}

} // namespace

uint32_t Profiler::HashName(const std::string &name) {
	// FNV-1a; the bucket is the low byte of the hash.
	uint32_t hash = 2166136261u;
	for (const char c : name) {
		hash ^= static_cast<unsigned char>(c);
		hash *= 16777619u;
	}
	return hash & 0xFFu;
}

// Different names can share a bucket, so the full name is compared. BeginSection calls this with
// the mutex held.
uint32_t Profiler::FindOrAddSection(uint32_t bucket, const std::string &name) {
	std::vector<uint32_t> &indices = buckets[bucket % kBucketCount];
	for (const uint32_t index : indices)
		if (sections[index].name == name)
			return index;
	sections.push_back({name, {}});
	const uint32_t index = static_cast<uint32_t>(sections.size() - 1);
	indices.push_back(index);
	return index;
}

uint32_t Profiler::BeginSection(const std::string &name, const std::string &details) {
	const uint32_t bucket = HashName(name);
	const uint32_t thread = GetCurrentThreadId();
	std::lock_guard<std::mutex> lock(mutex);
	const uint32_t section = FindOrAddSection(bucket, name);
	events.push_back({thread, time_now(), 0, details});
	const uint32_t index = static_cast<uint32_t>(events.size() - 1);
	sections[section].events.push_back(index);
	return index;
}

void Profiler::EndSection(uint32_t event_index) {
	std::lock_guard<std::mutex> lock(mutex);
	if (event_index < events.size() && events[event_index].start != 0)
		events[event_index].end = time_now();
}

void Profiler::EndFrame() {
	std::lock_guard<std::mutex> lock(mutex);
	// The capture must come before the clearing, since it copies from the live lists.
	CaptureFrame(last_frame);
	for (auto &bucket : buckets)
		bucket.clear();
	sections.clear();
	events.clear();
	++frame_counter;
}

// Takes no lock itself: EndFrame already holds the mutex, which is not recursive.
void Profiler::CaptureFrame(ProfilerFrame &snapshot) {
	const int64_t now = time_now();
	snapshot.frame = frame_counter;
	snapshot.sections.clear();
	snapshot.events.clear();
	snapshot.start = snapshot.end = 0;
	if (sections.empty())
		return;
	// Seeded from a real event, because a minimum started at 0 would stay there.
	snapshot.start = snapshot.end = events.front().start;
	snapshot.events.reserve(events.size());
	for (const ProfilerEvent &event : events) {
		ProfilerEvent copy = event;
		if (copy.end == 0)
			copy.end = now; // still open: it ends at the capture
		snapshot.start = std::min(snapshot.start, copy.start);
		snapshot.end = std::max(snapshot.end, copy.end);
		snapshot.events.push_back(std::move(copy));
	}
	snapshot.sections.reserve(sections.size());
	for (const ProfilerSection &section : sections) {
		ProfilerSectionTotal total{section.name, 0, section.events};
		// Uses the snapshot's copies, where open events already have an end. Overlapping events
		// add up in full: two threads spending 5 units side by side in one section give 10, so a
		// total can exceed the frame's span.
		for (const uint32_t index : section.events)
			total.total += snapshot.events[index].end - snapshot.events[index].start;
		snapshot.sections.push_back(std::move(total));
	}
	std::stable_sort(snapshot.sections.begin(), snapshot.sections.end(),
		[](const ProfilerSectionTotal &a, const ProfilerSectionTotal &b) { return name_less(a.name, b.name); });
}

ProfileSection::ProfileSection(const std::string &name, const std::string &details) : profiler(g_profiler) {
	// No profiler yet: the section measures nothing.
	if (profiler)
		Begin(name, details);
}

void ProfileSection::Begin(const std::string &name, const std::string &details) {
	active = true;
	event_index = profiler->BeginSection(name, details);
}

void ProfileSection::End() {
	// Also covers a guard made without a profiler, whose pointer is null.
	if (!active)
		return;
	active = false;
	profiler->EndSection(event_index);
}

} // namespace qn
