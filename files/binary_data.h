#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qn {

// Growable byte buffer with a write cursor. The storage grows in steps of 8192 bytes and always
// ends at least one byte beyond the written data.
class BinaryData {
public:
	std::vector<char> storage;
	uint32_t size = 0;   // valid bytes: the highest position ever written to
	uint32_t cursor = 0; // position of the next write; readers set it back to 0

	BinaryData() = default;
	// An empty buffer with the bytes written into it.
	explicit BinaryData(const std::vector<char> &bytes);
	explicit BinaryData(const std::vector<uint8_t> &bytes);

	// Copies n bytes at the cursor and moves the cursor past them. Throws std::length_error or
	// std::bad_alloc, leaving the buffer unchanged, when the storage cannot grow (also when the
	// end would pass the 32-bit positions).
	void Write(const void *data, uint32_t n);
	// The first size bytes.
	std::vector<char> ToVector() const;
	// Writes the first size bytes to a file through the engine's file system; true when every
	// byte was written.
	bool SaveToFile(const std::string &path) const;
};

} // namespace qn
