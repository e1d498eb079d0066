#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qn {

// SHA-1 digest (FIPS 180-4) as its 20 bytes.
std::vector<uint8_t> sha1_digest(const void *data, size_t size);
std::vector<uint8_t> sha1_digest(const std::string &data);
std::vector<uint8_t> sha1_digest(const std::vector<uint8_t> &data);
std::vector<uint8_t> sha1_digest(const std::vector<char> &data);

// The digest as 40 lowercase hexadecimal digits.
std::string sha1(const void *data, size_t size);
std::string sha1(const std::string &data);
std::string sha1(const std::vector<uint8_t> &data);
std::string sha1(const std::vector<char> &data);

} // namespace qn
