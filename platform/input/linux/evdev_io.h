#pragma once

// The seam through which the game controllers reach Linux event devices: opening, ioctl,
// reading and writing a device, and listing the device nodes. The system form calls the real
// functions on /dev/input; tests put a fake device behind it.

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qn {

class InputSystem;

class EvdevIo {
public:
	virtual ~EvdevIo() = default;
	// The event device nodes ("/dev/input/event3"), in ascending number order.
	virtual std::vector<std::string> ListDevices() = 0;
	// open(2) / close(2) / ioctl(2) / read(2) / write(2): -1 and errno on failure.
	virtual int Open(const std::string &path, int flags) = 0;
	virtual int Close(int fd) = 0;
	virtual int Ioctl(int fd, unsigned long request, void *argument) = 0;
	virtual ssize_t Read(int fd, void *buffer, size_t size) = 0;
	virtual ssize_t Write(int fd, const void *buffer, size_t size) = 0;
};

// The seam over the system's /dev/input.
std::shared_ptr<EvdevIo> SystemEvdevIo();

// The seam the controllers of `input_system` read through: the one it holds, else the system's.
std::shared_ptr<EvdevIo> EvdevIoOf(const InputSystem *input_system);

} // namespace qn
