/*
 * Computes SHA-1 digests and their hexadecimal text; every overload ends in the pointer-and-size
 * sha1_digest. It feeds the full 64-byte blocks to ProcessBlock, then one or two padded blocks,
 * and writes out the five state words. Each block starts from the state the previous one left, so
 * their order matters.
 */
#include "foundation/sha1.h"

#include <array>
#include <cstring>

namespace qn {

namespace {

// n must lie in 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void ProcessBlock(std::array<uint32_t, 5> &h, const uint8_t *block) {
	uint32_t w[80];
	// Assembling big-endian words byte by byte makes the result independent of the host's byte
	// order and of the block's alignment.
	for (int i = 0; i < 16; ++i)
		w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
		       uint32_t(block[4 * i + 3]);
	for (int i = 16; i < 80; ++i)
		w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
	uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
	for (int i = 0; i < 80; ++i) {
		uint32_t f, k;
		if (i < 20) {
			f = (b & c) | (~b & d);
			k = 0x5A827999u;
		} else if (i < 40) {
			f = b ^ c ^ d;
			k = 0x6ED9EBA1u;
		} else if (i < 60) {
			f = (b & c) | (b & d) | (c & d);
			k = 0x8F1BBCDCu;
		} else {
			f = b ^ c ^ d;
			k = 0xCA62C1D6u;
		}
		const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
		e = d;
		d = c;
		c = Rotl(b, 30);
		b = a;
		a = t;
	}
	// The rounds' result is added to the incoming state, modulo 2^32, rather than replacing it.
	h[0] += a;
	h[1] += b;
	h[2] += c;
	h[3] += d;
	h[4] += e;
}

std::string ToHex(const std::vector<uint8_t> &digest) {
	static const char kDigits[] = "0123456789abcdef";
	std::string s;
	s.reserve(digest.size() * 2);
	for (uint8_t b : digest) {
		s += kDigits[b >> 4];
		s += kDigits[b & 0xF];
	}
	return s;
}

} // namespace

std::vector<uint8_t> sha1_digest(const void *data, size_t size) {
	std::array<uint32_t, 5> h = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
	const uint8_t *p = static_cast<const uint8_t *>(data);
	size_t full = size / 64;
	for (size_t i = 0; i < full; ++i)
		ProcessBlock(h, p + 64 * i);

	// The tail: the remaining bytes, 0x80, zeros, and the length in bits, big-endian; one or
	// two blocks.
	uint8_t tail[128] = {};
	const size_t rest = size - full * 64;
	// Empty input may come with a null pointer, which memcpy must not receive even for zero bytes.
	if (rest)
		std::memcpy(tail, p + full * 64, rest);
	tail[rest] = 0x80;
	// The 0x80 byte and the 8 length bytes need 9 free bytes: 55 remaining bytes fill one block
	// exactly, while 56 need a second.
	const size_t tail_size = rest < 56 ? 64 : 128;
	const uint64_t bits = uint64_t(size) * 8;
	for (int i = 0; i < 8; ++i)
		tail[tail_size - 1 - i] = uint8_t(bits >> (8 * i));
	for (size_t off = 0; off < tail_size; off += 64)
		ProcessBlock(h, tail + off);

	std::vector<uint8_t> digest(20);
	for (int i = 0; i < 5; ++i) {
		digest[4 * i] = uint8_t(h[i] >> 24);
		digest[4 * i + 1] = uint8_t(h[i] >> 16);
		digest[4 * i + 2] = uint8_t(h[i] >> 8);
		digest[4 * i + 3] = uint8_t(h[i]);
	}
	return digest;
}

std::vector<uint8_t> sha1_digest(const std::string &data) { return sha1_digest(data.data(), data.size()); }
std::vector<uint8_t> sha1_digest(const std::vector<uint8_t> &data) { return sha1_digest(data.data(), data.size()); }
std::vector<uint8_t> sha1_digest(const std::vector<char> &data) { return sha1_digest(data.data(), data.size()); }

std::string sha1(const void *data, size_t size) { return ToHex(sha1_digest(data, size)); }
std::string sha1(const std::string &data) { return ToHex(sha1_digest(data)); }
std::string sha1(const std::vector<uint8_t> &data) { return ToHex(sha1_digest(data)); }
std::string sha1(const std::vector<char> &data) { return ToHex(sha1_digest(data)); }

} // namespace qn
