/*
 * Tests fill in a FakeDevice through add and hand FakeEvdev to the input code as its EvdevIo. Open
 * ties a new descriptor to the device at a path, and Ioctl, Read and Write find the device again
 * through that descriptor, so changes a test makes later show at once on descriptors already open.
 * Calls leave their traces in the same FakeDevice for the test to check, while range and event
 * build the axis and event values it is filled with.
 */
#pragma once

// A fake set of event devices behind the evdev seam: each device states its capabilities, axis
// ranges and held keys, queues the events a read hands out, and records what is written to it.
// A detached device is no longer listed and fails every call on an open descriptor with ENODEV,
// as an unplugged one does.

#include "platform/input/linux/evdev_io.h"

#include <linux/input.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qn_test {

struct FakeDevice {
	std::string name;
	std::string phys;
	std::string uniq;
	input_id id = {};
	std::set<int> events, keys, abs, ff;
	std::map<int, input_absinfo> absinfo;
	std::set<int> keys_down;
	std::deque<input_event> queue;
	int read_errno = 0; // reads fail with this error when set
	bool refuse_uploads = false;
	std::vector<input_event> writes;
	std::vector<ff_effect> uploads;
	std::vector<int> removed;
	int opened = 0;
	int closed = 0;
	int reads = 0;       // read calls, answered or not
	bool attached = true; // false: unplugged
};

class FakeEvdev : public qn::EvdevIo {
public:
	std::map<std::string, FakeDevice> devices;

	// Returns the existing device when the path is already present; the reference stays valid as
	// further devices are added.
	FakeDevice &add(const std::string &path) { return devices[path]; }

	std::vector<std::string> ListDevices() override {
		std::vector<std::string> out;
		for (const auto &entry : devices)
			if (entry.second.attached)
				out.push_back(entry.first);
		return out;
	}
	int Open(const std::string &path, int) override {
		auto it = devices.find(path);
		if (it == devices.end() || !it->second.attached) {
			errno = ENOENT;
			return -1;
		}
		++it->second.opened;
		const int fd = next_fd++;
		// Points into the devices map, so an entry must not be erased while a descriptor is open;
		// clear attached instead. Two descriptors of one path share its queue.
		fds[fd] = &it->second;
		return fd;
	}
	int Close(int fd) override {
		auto it = fds.find(fd);
		if (it == fds.end())
			return -1;
		// Closing works on a detached device too, so opened and closed can still balance after an
		// unplug.
		++it->second->closed;
		fds.erase(it);
		return 0;
	}
	int Ioctl(int fd, unsigned long request, void *argument) override {
		FakeDevice *device = fds.count(fd) ? fds[fd] : nullptr;
		if (!device)
			return -1;
		if (!device->attached) {
			errno = ENODEV;
			return -1;
		}
		const unsigned nr = _IOC_NR(request);
		const size_t size = _IOC_SIZE(request);
		if (request == EVIOCSFF) {
			if (device->refuse_uploads)
				return -1;
			auto *effect = static_cast<ff_effect *>(argument);
			// An id of -1 asks for a new effect: the caller's struct receives 5, then 6 and so on.
			// Any other id is kept, as when updating an effect.
			if (effect->id == -1)
				effect->id = next_effect++;
			device->uploads.push_back(*effect);
			return 0;
		}
		if (request == EVIOCRMFF) {
			// This request carries the effect id in the pointer value itself, so it is not
			// dereferenced.
			device->removed.push_back(static_cast<int>(reinterpret_cast<intptr_t>(argument)));
			return 0;
		}
		if (request == EVIOCGID) {
			*static_cast<input_id *>(argument) = device->id;
			return 0;
		}
		// The caller's buffer length is encoded in the request, so only the request number can be
		// compared.
		if (nr == _IOC_NR(EVIOCGNAME(0)))
			return text(device->name, argument, size);
		if (nr == _IOC_NR(EVIOCGPHYS(0)))
			return text(device->phys, argument, size);
		if (nr == _IOC_NR(EVIOCGUNIQ(0)))
			return text(device->uniq, argument, size);
		if (nr == _IOC_NR(EVIOCGKEY(0)))
			return bits(device->keys_down, argument, size);
		// Capability queries are numbered 0x20 plus the event type: 0x23 asks for EV_ABS codes,
		// 0x20 for the event types themselves. Other types answer with an empty mask, not an
		// error.
		if (nr >= 0x20 && nr < 0x40) {
			const int type = static_cast<int>(nr - 0x20);
			const std::set<int> *set = type == 0 ? &device->events
				: type == EV_KEY ? &device->keys
				: type == EV_ABS ? &device->abs
				: type == EV_FF ? &device->ff : nullptr;
			return set ? bits(*set, argument, size) : bits({}, argument, size);
		}
		if (nr >= 0x40 && nr < 0x80 && _IOC_DIR(request) == _IOC_READ) {
			auto it = device->absinfo.find(static_cast<int>(nr - 0x40));
			// An axis needs both its range and its code in abs to answer.
			if (it == device->absinfo.end() || !device->abs.count(it->first))
				return -1;
			*static_cast<input_absinfo *>(argument) = it->second;
			return 0;
		}
		return -1;
	}
	ssize_t Read(int fd, void *buffer, size_t size) override {
		FakeDevice *device = fds.count(fd) ? fds[fd] : nullptr;
		if (!device)
			return -1;
		++device->reads;
		if (!device->attached) {
			errno = ENODEV;
			return -1;
		}
		if (device->read_errno) {
			errno = device->read_errno;
			return -1;
		}
		if (device->queue.empty()) {
			errno = EAGAIN;
			return -1;
		}
		size_t n = 0;
		auto *out = static_cast<input_event *>(buffer);
		// Hands out whole events only; those that do not fit stay queued for the next read.
		while (!device->queue.empty() && (n + 1) * sizeof(input_event) <= size) {
			out[n++] = device->queue.front();
			device->queue.pop_front();
		}
		return static_cast<ssize_t>(n * sizeof(input_event));
	}
	ssize_t Write(int fd, const void *buffer, size_t size) override {
		FakeDevice *device = fds.count(fd) ? fds[fd] : nullptr;
		if (!device || size != sizeof(input_event))
			return -1;
		if (!device->attached) {
			errno = ENODEV;
			return -1;
		}
		device->writes.push_back(*static_cast<const input_event *>(buffer));
		return static_cast<ssize_t>(size);
	}

private:
	static int text(const std::string &value, void *argument, size_t size) {
		const size_t n = std::min(value.size() + 1, size);
		std::memcpy(argument, value.c_str(), n);
		return static_cast<int>(n);
	}
	static int bits(const std::set<int> &set, void *argument, size_t size) {
		auto *bytes = static_cast<unsigned char *>(argument);
		std::memset(bytes, 0, size);
		// Key 0x130 (304) sets bit 0 of byte 38; bits past the buffer are dropped.
		for (int bit : set)
			if (static_cast<size_t>(bit / 8) < size)
				bytes[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
		return static_cast<int>(size);
	}

	std::map<int, FakeDevice *> fds;
	int next_fd = 100;
	int next_effect = 5;
};

inline input_absinfo range(int32_t min, int32_t max, int32_t value = 0) {
	input_absinfo info = {};
	info.minimum = min;
	info.maximum = max;
	info.value = value;
	return info;
}

inline input_event event(uint16_t type, uint16_t code, int32_t value) {
	input_event e = {};
	e.type = type;
	e.code = code;
	e.value = value;
	return e;
}

} // namespace qn_test
