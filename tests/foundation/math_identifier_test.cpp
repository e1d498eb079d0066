#include "files/binary_data.h"
#include "foundation/sha1.h"
#include "foundation/smooth_grid3.h"
#include "foundation/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <stdexcept>

namespace {

using qn::BinaryData;
using qn::Uuid;

const Uuid kSample(std::array<uint8_t, 16>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,
                                           0xCC, 0xDD, 0xEE, 0xFF});

TEST(MathUuid, TextForms) {
	EXPECT_EQ(kSample.ToString(true), "00112233-4455-6677-8899-aabbccddeeff");
	EXPECT_EQ(kSample.ToString(false), "00112233445566778899aabbccddeeff");
	EXPECT_EQ(qn::to_string(kSample), "00112233-4455-6677-8899-aabbccddeeff");
	EXPECT_EQ(Uuid().ToString(), "00000000-0000-0000-0000-000000000000");
	const char *good[] = {
	    "00112233-4455-6677-8899-aabbccddeeff",
	    "00112233445566778899aabbccddeeff",
	    "00112233-4455-6677-8899-AABBCCDDEEFF",
	    "00112233445566778899AABBCCDDEEFF",
	};
	for (const char *text : good) {
		EXPECT_EQ(Uuid(text), kSample) << text;
		EXPECT_EQ(qn::UuidFromString(text), kSample) << text;
	}
}

TEST(MathUuid, BadTextGivesNil) {
	const char *bad[] = {
	    "0011223-34455-6677-8899-aabbccddeeff",  // a dash moved one place left
	    "001122334-455-6677-8899-aabbccddeeff",  // ... and right
	    "00112233-4455-66778-899-aabbccddeeff",
	    "00112233-4455-6677-8899a-abbccddeeff",
	    "00112233-4455-6677-8899-aabbccddeef-",
	    "00112233x4455-6677-8899-aabbccddeeff",  // a dash replaced
	    "00112233445566778899aabbccddeef",       // 31 characters
	    "00112233445566778899aabbccddeeff0",     // 33
	    "00112233445566778899aabbccddeefg",      // not a digit
	    "00112233-4455-6677-8899-aabbccddeefg",
	    "0011223344556677-8899aabbccddeeff---",  // 36 characters, dashes elsewhere
	    "",
	};
	for (const char *text : bad) {
		EXPECT_EQ(Uuid(text), Uuid()) << text;
		EXPECT_TRUE(qn::UuidFromString(text).IsNil()) << text;
	}
}

TEST(MathUuid, Comparison) {
	Uuid a = kSample, b = kSample;
	EXPECT_EQ(a, b);
	b.bytes[15] = 0x00;
	EXPECT_NE(a, b);
	EXPECT_LT(b, a);
	EXPECT_GT(a, b);
	// Bytes compare as unsigned values, byte 0 first.
	Uuid hi, lo;
	hi.bytes[0] = 0x80;
	lo.bytes[0] = 0x7F;
	lo.bytes[1] = 0xFF;
	EXPECT_LT(lo, hi);
	EXPECT_LE(lo, hi);
	EXPECT_GE(hi, hi);
}

TEST(MathUuid, NewIdentifiersAreVersion4AndDistinct) {
	std::set<Uuid> seen;
	for (int i = 0; i < 1000; ++i) {
		const Uuid u = qn::NewUuid();
		ASSERT_FALSE(u.IsNil());
		const std::string text = u.ToString();
		EXPECT_EQ(text[14], '4') << text; // the thirteenth digit
		EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text; // the seventeenth
		EXPECT_EQ(Uuid(text), u);
		EXPECT_TRUE(seen.insert(u).second) << "repeated " << text;
	}
	// The random bits vary in every byte position (not just a time stamp plus small draws):
	// 122 random bits, 4 in byte 6 and 6 in byte 8.
	for (size_t b = 0; b < 16; ++b) {
		std::set<uint8_t> values;
		for (const Uuid &u : seen)
			values.insert(u.bytes[b]);
		const size_t expected = b == 6 ? 16 : (b == 8 ? 64 : 100);
		EXPECT_GE(values.size(), expected) << "byte " << b;
	}
}

// Identifiers name side files and nodes: two processes in the same state (here a parent and its
// forked child, which share the random generator's state and the clock) must not make the same.
TEST(MathUuid, ProcessesInTheSameStateMakeDifferentIdentifiers) {
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	const pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		const Uuid u = qn::NewUuid();
		const ssize_t w = write(fds[1], u.bytes.data(), u.bytes.size());
		_exit(w == 16 ? 0 : 1);
	}
	const Uuid mine = qn::NewUuid();
	Uuid theirs;
	ssize_t got = 0;
	while (got < 16) {
		const ssize_t r = read(fds[0], theirs.bytes.data() + got, size_t(16 - got));
		if (r <= 0)
			break;
		got += r;
	}
	int status = 0;
	waitpid(pid, &status, 0);
	close(fds[0]);
	close(fds[1]);
	ASSERT_EQ(got, 16);
	EXPECT_EQ(WEXITSTATUS(status), 0);
	EXPECT_NE(mine, theirs);
}

struct ShaCase {
	std::string input;
	const char *digest;
};

std::string Pattern(size_t n) {
	std::string s(n, '\0');
	for (size_t i = 0; i < n; ++i)
		s[i] = char((i * 7 + 3) & 0xFF);
	return s;
}

TEST(MathSha1, StandardAndBoundaryVectors) {
	const ShaCase cases[] = {
	    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
	    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
	    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
	    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
	    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
	     "a49b2446a02c645bf419f995b67091253a04a259"},
	    // Around the block boundaries: 56 to 63 bytes need a second final block.
	    {Pattern(55), "ddf57317ef34bfee3b6df83d359098930eb278bc"},
	    {Pattern(56), "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
	    {Pattern(63), "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
	    {Pattern(64), "bede92be29c3874e1b54ddc77988d606fc857a8e"},
	    {Pattern(65), "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},
	    {Pattern(119), "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
	    {Pattern(120), "82134b02fb3f702491be9bed581eeab59334acb2"},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(qn::sha1(c.input), c.digest) << c.input.size();
		const std::vector<uint8_t> bytes(c.input.begin(), c.input.end());
		EXPECT_EQ(qn::sha1(bytes), c.digest);
		EXPECT_EQ(qn::sha1(std::vector<char>(c.input.begin(), c.input.end())), c.digest);
		const std::vector<uint8_t> digest = qn::sha1_digest(bytes);
		ASSERT_EQ(digest.size(), 20u);
		EXPECT_EQ(digest, qn::sha1_digest(c.input));
		char hex[3];
		snprintf(hex, sizeof hex, "%02x", digest[0]);
		EXPECT_EQ(std::string(c.digest, 2), hex);
	}
}

TEST(MathBinaryData, GrowsInStepsOf8192) {
	BinaryData empty;
	EXPECT_TRUE(empty.storage.empty());
	EXPECT_EQ(empty.size, 0u);
	EXPECT_EQ(empty.cursor, 0u);

	const BinaryData from_empty(std::vector<char>{});
	EXPECT_EQ(from_empty.storage.size(), 8192u);
	EXPECT_EQ(from_empty.size, 0u);
	EXPECT_EQ(from_empty.cursor, 0u);
	EXPECT_TRUE(from_empty.ToVector().empty());

	std::vector<char> bytes(8192 + 100);
	for (size_t i = 0; i < bytes.size(); ++i)
		bytes[i] = char(i * 13);
	BinaryData b;
	const struct {
		uint32_t n;
		size_t storage;
		uint32_t cursor;
	} steps[] = {{100, 8192, 100}, {8092, 16384, 8192}, {0, 16384, 8192}, {100, 16384, 8292}};
	uint32_t written = 0;
	for (const auto &s : steps) {
		b.Write(bytes.data() + written, s.n);
		written += s.n;
		EXPECT_EQ(b.storage.size(), s.storage);
		EXPECT_EQ(b.cursor, s.cursor);
		EXPECT_EQ(b.size, s.cursor);
	}
	EXPECT_EQ(b.ToVector(), bytes);
	EXPECT_EQ(BinaryData(bytes).ToVector(), bytes);
	EXPECT_EQ(BinaryData(bytes).cursor, bytes.size());

	// Rewinding and overwriting keeps the size; copies carry everything.
	b.cursor = 10;
	const char x[3] = {'x', 'y', 'z'};
	b.Write(x, 3);
	EXPECT_EQ(b.cursor, 13u);
	EXPECT_EQ(b.size, 8292u);
	const BinaryData copy = b;
	EXPECT_EQ(copy.storage, b.storage);
	EXPECT_EQ(copy.cursor, 13u);
	EXPECT_EQ(copy.ToVector()[11], 'y');
}

TEST(MathBinaryData, WritePastFourGigabytesIsRefused) {
	BinaryData b;
	b.Write("abc", 3);
	b.cursor = UINT32_MAX - 1; // as a reader might leave it
	const std::vector<char> before = b.storage;
	EXPECT_THROW(b.Write("abc", 3), std::length_error);
	EXPECT_EQ(b.storage, before);
	EXPECT_EQ(b.size, 3u);
	EXPECT_EQ(b.cursor, UINT32_MAX - 1);
}

TEST(MathSmoothGrid, Passes) {
	std::vector<float> row = {1, 1, 4, 1, 1};
	qn::SmoothGrid3(row, 5, 1, 1);
	const float expected[] = {1, 2, 7.0f / 3, 13.0f / 9, 1};
	for (int i = 0; i < 5; ++i)
		EXPECT_FLOAT_EQ(row[size_t(i)], expected[i]) << i;

	std::vector<float> small = {1, 2, 3, 4, 5, 6, 7, 8};
	const std::vector<float> small_before = small;
	qn::SmoothGrid3(small, 2, 2, 2);
	EXPECT_EQ(small, small_before);

	// A column along z (nx = ny = 1) and along y are smoothed the same way as a row.
	std::vector<float> zcol = {1, 1, 4, 1, 1};
	qn::SmoothGrid3(zcol, 1, 5, 1);
	std::vector<float> ycol = {1, 1, 4, 1, 1};
	qn::SmoothGrid3(ycol, 1, 1, 5);
	for (int i = 0; i < 5; ++i) {
		EXPECT_FLOAT_EQ(zcol[size_t(i)], expected[i]);
		EXPECT_FLOAT_EQ(ycol[size_t(i)], expected[i]);
	}

	// 3 x 3 x 3 with one spike in the middle: x pass, then z, then y.
	std::vector<float> cube(27, 0.0f);
	cube[13] = 27;
	qn::SmoothGrid3(cube, 3, 3, 3);
	EXPECT_FLOAT_EQ(cube[13], 1);  // 27 / 3 / 3 / 3
	EXPECT_FLOAT_EQ(cube[12], 0);  // x = 0 keeps its value in the x pass
	EXPECT_FLOAT_EQ(cube[4], 0);   // z = 0 too
	float sum = 0;
	for (float v : cube)
		sum += v;
	EXPECT_FLOAT_EQ(sum, 1);

	// Too few values: nothing is touched.
	std::vector<float> short_grid = {1, 1, 4, 1};
	qn::SmoothGrid3(short_grid, 5, 1, 1);
	EXPECT_EQ(short_grid, (std::vector<float>{1, 1, 4, 1}));
}

} // namespace
