/*
 * Backs the evdev seam with the real system calls and chooses the seam a caller gets. EvdevIoOf
 * prefers the object held by the input system and otherwise returns one SystemIo shared by the
 * whole process, so its result is never null. Failures keep the errno of the system call, and only
 * reads and writes are repeated after a signal interrupts them.
 */
#include "platform/input/linux/evdev_io.h"

#include "platform/input/input_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qn {

namespace {

class SystemIo : public EvdevIo {
public:
	std::vector<std::string> ListDevices() override {
		std::vector<std::pair<long, std::string>> found;
		if (DIR *dir = opendir("/dev/input")) {
			while (const dirent *entry = readdir(dir)) {
				const std::string name = entry->d_name;
				if (name.size() <= 5 || name.compare(0, 5, "event") != 0)
					continue;
				// Digits only and at most 12 characters leave a number of seven digits or fewer,
				// which strtol cannot overflow.
				if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
					name.size() > 12)
					continue;
				found.emplace_back(std::strtol(name.c_str() + 5, nullptr, 10), "/dev/input/" + name);
			}
			closedir(dir);
		}
		// Sorting by number puts event2 before event10; sorting by name would not.
		std::sort(found.begin(), found.end());
		std::vector<std::string> out;
		for (auto &entry : found)
			out.push_back(std::move(entry.second));
		return out;
	}
	int Open(const std::string &path, int flags) override { return ::open(path.c_str(), flags | O_CLOEXEC); }
	int Close(int fd) override { return ::close(fd); }
	int Ioctl(int fd, unsigned long request, void *argument) override { return ::ioctl(fd, request, argument); }
	ssize_t Read(int fd, void *buffer, size_t size) override {
		ssize_t n;
		do
			n = ::read(fd, buffer, size);
		while (n < 0 && errno == EINTR);
		return n;
	}
	ssize_t Write(int fd, const void *buffer, size_t size) override {
		ssize_t n;
		do
			n = ::write(fd, buffer, size);
		while (n < 0 && errno == EINTR);
		return n;
	}
};

} // namespace

std::shared_ptr<EvdevIo> SystemEvdevIo() {
	static std::shared_ptr<EvdevIo> io = std::make_shared<SystemIo>();
	return io;
}

std::shared_ptr<EvdevIo> EvdevIoOf(const InputSystem *input_system) {
	if (input_system && input_system->evdev_io)
		return input_system->evdev_io;
	return SystemEvdevIo();
}

} // namespace qn
