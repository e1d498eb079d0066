/*
 * Implements a growable byte buffer whose constructors fill it through the same cursor-based write
 * that callers use, and whose contents leave as a trimmed copy, either returned or handed to the
 * global file system.
 */
#include "files/binary_data.h"

#include "files/file_system.h"

#include <cstring>
#include <stdexcept>

namespace qn {

BinaryData::BinaryData(const std::vector<char> &bytes) {
	if (bytes.size() > UINT32_MAX)
		throw std::length_error("BinaryData: more than 4 GiB");
	Write(bytes.data(), uint32_t(bytes.size()));
}

BinaryData::BinaryData(const std::vector<uint8_t> &bytes) {
	if (bytes.size() > UINT32_MAX)
		throw std::length_error("BinaryData: more than 4 GiB");
	Write(bytes.data(), uint32_t(bytes.size()));
}

void BinaryData::Write(const void *data, uint32_t n) {
	// In 64 bits: cursor + n must not wrap past the 32-bit positions.
	const uint64_t end = uint64_t(cursor) + n;
	if (end > UINT32_MAX)
		throw std::length_error("BinaryData: write past 4 GiB");
	// Rounds down to a multiple of 8192 and adds one step: an end of 8191 needs 8192 bytes, an end
	// of 8192 needs 16384.
	const uint64_t needed = (end & ~uint64_t(0x1FFF)) + 8192;
	if (storage.size() < needed)
		storage.resize(size_t(needed));
	if (n)
		std::memcpy(storage.data() + cursor, data, n);
	cursor = uint32_t(end);
	// Overwriting earlier bytes after a rewind leaves size alone.
	if (cursor > size)
		size = cursor;
}

std::vector<char> BinaryData::ToVector() const {
	const size_t n = size < storage.size() ? size : storage.size();
	return std::vector<char>(storage.begin(), storage.begin() + std::ptrdiff_t(n));
}

bool BinaryData::SaveToFile(const std::string &path) const {
	return g_file_system && g_file_system->DataToFile(path, ToVector());
}

} // namespace qn
