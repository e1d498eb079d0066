// The binary form "NBIN": the exact bytes, the shared dictionary and its limits, and the reader's
// defence against malformed files.

#include "reflection/binary_document.h"

#include "files/binary_data.h"

#include "document_test_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytes_of(const qn::BinaryDocumentWriter &w) {
	const std::vector<char> b = w.ToBytes();
	return std::vector<uint8_t>(b.begin(), b.end());
}

bool load_bytes(qn::BinaryDocumentReader &r, const std::vector<uint8_t> &bytes) {
	return r.LoadFromMemory(bytes.data(), bytes.size());
}

TEST(BinaryDocument, WritesTheDocumentedImage) {
	qn::BinaryDocumentWriter w;
	EXPECT_TRUE(w.EnterScope("s"));
	EXPECT_TRUE(w.WriteBool("b", true));
	EXPECT_TRUE(w.ExitScope());
	EXPECT_TRUE(w.WriteInt("a", 5));
	const std::vector<uint8_t> expected = {
		0x4E, 0x42, 0x49, 0x4E, 0x12, 0x00, 0x00, 0x00,                                  // header
		0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01,                // s { b }
		0x02, 0x00, 0x02, 0x05, 0x00, 0x00, 0x00,                                        // a = 5
		0x73, 0x00, 0x62, 0x00, 0x61, 0x00,                                              // dictionary
	};
	EXPECT_EQ(bytes_of(w), expected);
	// Saving again gives the same image.
	EXPECT_EQ(bytes_of(w), expected);
}

TEST(BinaryDocument, EmptyDocumentIsEightBytes) {
	qn::BinaryDocumentWriter w;
	const std::vector<uint8_t> expected = {0x4E, 0x42, 0x49, 0x4E, 0, 0, 0, 0};
	ASSERT_EQ(bytes_of(w), expected);
	qn::BinaryDocumentReader r;
	ASSERT_TRUE(load_bytes(r, expected));
	EXPECT_EQ(r.GetScopeName(), "root");
	EXPECT_FALSE(r.EnterFirstChildScope());
	EXPECT_FALSE(r.ExitScope());
	int32_t i = 3;
	EXPECT_FALSE(r.ReadInt("a", i));
	EXPECT_EQ(i, 3);
}

TEST(BinaryDocument, ValueLayoutsAndTypes) {
	qn::BinaryDocumentWriter w;
	w.WriteUnsigned("u", 0xA1B2C3D4u);
	w.WriteFloat("f", 1.0f);
	w.WriteString("t", "u"); // the value reuses the name "u"
	w.WriteBool("n", false);
	const std::vector<uint8_t> expected = {
		0x4E, 0x42, 0x49, 0x4E, 0x17, 0x00, 0x00, 0x00,
		0x00, 0x00, 0x03, 0xD4, 0xC3, 0xB2, 0xA1, // u: unsigned
		0x01, 0x00, 0x04, 0x00, 0x00, 0x80, 0x3F, // f: float 1.0
		0x02, 0x00, 0x05, 0x00, 0x00,             // t: string, index 0 ("u")
		0x03, 0x00, 0x01, 0x00,                   // n: bool false
		'u', 0, 'f', 0, 't', 0, 'n', 0,
	};
	EXPECT_EQ(bytes_of(w), expected);

	qn::BinaryDocumentReader r;
	ASSERT_TRUE(load_bytes(r, expected));
	uint32_t u = 0;
	EXPECT_TRUE(r.ReadUnsigned("u", u));
	EXPECT_EQ(u, 0xA1B2C3D4u);
	std::string t;
	EXPECT_TRUE(r.ReadString("t", t));
	EXPECT_EQ(t, "u");
	// Each read demands exactly its type.
	int32_t i = 9;
	EXPECT_FALSE(r.ReadInt("u", i));
	EXPECT_FALSE(r.ReadInt("f", i));
	EXPECT_EQ(i, 9);
	float f = 0;
	EXPECT_FALSE(r.ReadFloat("u", f));
	EXPECT_TRUE(r.ReadFloat("f", f));
	EXPECT_EQ(f, 1.0f);
	bool b = true;
	EXPECT_TRUE(r.ReadBool("n", b));
	EXPECT_FALSE(b);
}

TEST(BinaryDocument, NameAndStringShareOneEntry) {
	qn::BinaryDocumentWriter w;
	w.WriteString("name", "name");
	w.EnterScope("name");
	w.WriteString("other", "name");
	w.ExitScope();
	const std::vector<char> bytes = w.ToBytes();
	const std::string dictionary(bytes.end() - 11, bytes.end());
	EXPECT_EQ(dictionary, std::string("name\0other\0", 11));
	EXPECT_EQ(doctest::count_occurrences(std::string(bytes.begin(), bytes.end()), "name"), 1u);
}

TEST(BinaryDocument, AnyNonZeroBoolByteReadsTrue) {
	qn::BinaryDocumentWriter w;
	w.WriteBool("b", true);
	std::vector<char> bytes = w.ToBytes();
	bytes[11] = 0x7F;
	qn::BinaryDocumentReader r;
	ASSERT_TRUE(r.LoadFromMemory(bytes.data(), bytes.size()));
	bool b = false;
	EXPECT_TRUE(r.ReadBool("b", b));
	EXPECT_TRUE(b);
}

TEST(BinaryDocument, ScopeLeftOpenKeepsZeroLength) {
	qn::BinaryDocumentWriter w;
	w.EnterScope("open");
	w.EnterScope("child");
	w.ExitScope();
	// "open" is never closed: its children read as its following siblings.
	qn::BinaryDocumentReader r;
	const std::vector<char> bytes = w.ToBytes();
	ASSERT_TRUE(r.LoadFromMemory(bytes.data(), bytes.size()));
	ASSERT_TRUE(r.EnterFirstChildScope());
	EXPECT_EQ(r.GetScopeName(), "open");
	EXPECT_FALSE(r.EnterFirstChildScope());
	ASSERT_TRUE(r.EnterNextSiblingScope());
	EXPECT_EQ(r.GetScopeName(), "child");
}

TEST(BinaryDocument, UnknownNodeTypesCarryNoPayload) {
	// name 0, type 9 (unknown) then name 0, type 2 (int 7).
	const std::vector<uint8_t> bytes = {'N', 'B', 'I', 'N', 10, 0, 0, 0, 0, 0, 9, 0, 0, 2, 7, 0, 0, 0, 'v', 0};
	qn::BinaryDocumentReader r;
	ASSERT_TRUE(load_bytes(r, bytes));
	int32_t i = 0;
	EXPECT_FALSE(r.ReadInt("v", i)); // the first node of that name is the unknown one
	EXPECT_EQ(i, 0);
}

// The reader resumes a search after the value it found last; whatever the order of the reads,
// each finds the first value of its name. 80 names outnumber the bits that remember which names
// a search passed, and two of them appear twice.
TEST(BinaryDocument, ReadsInAnyOrderFindTheFirstOfEachName) {
	std::vector<std::string> names;
	for (int i = 0; i < 80; ++i)
		names.push_back("value_" + std::to_string(i));
	names.insert(names.begin() + 40, "value_70");
	names.push_back("value_5");
	qn::BinaryDocumentWriter w;
	w.EnterScope("values");
	for (size_t i = 0; i < names.size(); ++i) {
		if (i == 20) {
			w.EnterScope("inner");
			w.WriteInt("value_21", -1);
			w.ExitScope();
		}
		w.WriteInt(names[i], int32_t(i));
	}
	w.ExitScope();
	const std::vector<char> image = w.ToBytes();

	std::vector<int> forward, backward, shuffled;
	for (int i = 0; i < 80; ++i) {
		forward.push_back(i);
		backward.push_back(79 - i);
		shuffled.push_back((i * 37 + 11) % 80);
	}
	std::vector<int> repeated = {5, 5, 70, 71, 70, 0, 79, 5, 41, 40};
	for (const std::vector<int> *order : {&forward, &backward, &shuffled, &repeated}) {
		qn::BinaryDocumentReader r;
		ASSERT_TRUE(r.LoadFromMemory(image.data(), image.size()));
		ASSERT_TRUE(r.EnterScope("values"));
		for (int n : *order) {
			const std::string name = "value_" + std::to_string(n);
			const int32_t first = int32_t(std::find(names.begin(), names.end(), name) - names.begin());
			int32_t value = -2;
			EXPECT_TRUE(r.ReadInt(name, value)) << name;
			EXPECT_EQ(value, first) << name;
			if (n == 20) {
				// A visit to a child scope leaves the search of this scope where it was.
				ASSERT_TRUE(r.EnterScope("inner"));
				EXPECT_TRUE(r.ReadInt("value_21", value));
				EXPECT_EQ(value, -1);
				r.ExitScope();
			}
		}
		int32_t value = 0;
		float other = 0;
		EXPECT_FALSE(r.ReadInt("value_80", value));
		EXPECT_FALSE(r.ReadFloat("value_3", other)) << "a value of another type";
	}
}

// A full dictionary refuses every write that needs a string, one logged error per attempt, and
// leaves no partial node behind.
TEST(BinaryDocument, DictionaryOverflowRefusesWrites) {
	qn::BinaryDocumentWriter w;
	for (size_t i = 0; i + 1 < qn::BinaryDocumentWriter::kMaxStrings; ++i)
		ASSERT_TRUE(w.WriteInt("n" + std::to_string(i), static_cast<int32_t>(i)));
	const size_t size_before_last = w.ToBytes().size();
	// The name fits (the 65535th string) but the value does not: nothing is kept.
	const std::string log_string = qn_test::capture_log([&] { EXPECT_FALSE(w.WriteString("last", "value")); });
	EXPECT_EQ(doctest::count_occurrences(log_string, "String dictionary overflow"), 1u);
	EXPECT_EQ(w.ToBytes().size(), size_before_last);

	ASSERT_TRUE(w.WriteInt("n65534", 0)); // the 65535th string
	const size_t full_size = w.ToBytes().size();
	const std::string log = qn_test::capture_log([&] {
		EXPECT_FALSE(w.WriteInt("new", 1));
		EXPECT_FALSE(w.WriteInt("n0", 1)); // refused even though "n0" is present
		EXPECT_FALSE(w.EnterScope("n1"));
		EXPECT_FALSE(w.WriteBool("n2", true));
		EXPECT_FALSE(w.WriteString("n3", "n4"));
	});
	EXPECT_EQ(doctest::count_occurrences(log, "String dictionary overflow"), 5u);
	EXPECT_EQ(w.ToBytes().size(), full_size);
	EXPECT_FALSE(w.ExitScope()); // the refused scope was not opened
}

// The reader takes at most 65534 strings.
TEST(BinaryDocument, ReaderDictionaryLimit) {
	auto image = [](size_t strings) {
		std::vector<uint8_t> bytes = {'N', 'B', 'I', 'N', 0, 0, 0, 0};
		for (size_t i = 0; i < strings; ++i) {
			bytes.push_back('a');
			bytes.push_back(0);
		}
		return bytes;
	};
	qn::BinaryDocumentReader r;
	std::string log = qn_test::capture_log([&] { EXPECT_TRUE(load_bytes(r, image(65534))); });
	EXPECT_EQ(doctest::count_occurrences(log, "String dictionary too large to load"), 0u);
	log = qn_test::capture_log([&] { EXPECT_FALSE(load_bytes(r, image(65535))); });
	EXPECT_EQ(doctest::count_occurrences(log, "String dictionary too large to load"), 1u);
}

// Malformed images fail to load and never make the reader look outside them.
TEST(BinaryDocument, MalformedImagesFailToLoad) {
	using B = std::vector<uint8_t>;
	const struct {
		const char *what;
		B bytes;
	} cases[] = {
		{"empty file", {}},
		{"shorter than the header", {'N', 'B', 'I', 'N', 0, 0, 0}},
		{"wrong magic", {'N', 'B', 'I', 'X', 0, 0, 0, 0}},
		{"last byte not NUL", {'N', 'B', 'I', 'N', 0, 0, 0, 0, 'a'}},
		{"stream length past the end", {'N', 'B', 'I', 'N', 10, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 'a', 0}},
		{"huge stream length", {'N', 'B', 'I', 'N', 0xFF, 0xFF, 0xFF, 0xFF, 0}},
		{"node header cut", {'N', 'B', 'I', 'N', 2, 0, 0, 0, 0, 0, 'a', 0}},
		{"payload past the stream", {'N', 'B', 'I', 'N', 5, 0, 0, 0, 0, 0, 2, 1, 0, 'a', 0}},
		{"name index names no string", {'N', 'B', 'I', 'N', 7, 0, 0, 0, 1, 0, 2, 1, 0, 0, 0, 'a', 0}},
		{"index into an empty dictionary", {'N', 'B', 'I', 'N', 4, 0, 0, 0, 0, 0, 1, 0}},
		{"string value names no string", {'N', 'B', 'I', 'N', 5, 0, 0, 0, 0, 0, 5, 1, 0, 'a', 0}},
		{"scope length past the stream", {'N', 'B', 'I', 'N', 7, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a', 0}},
		{"child past its scope",
			{'N', 'B', 'I', 'N', 14, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 'a', 0}},
		{"binary length past the stream", {'N', 'B', 'I', 'N', 8, 0, 0, 0, 0, 0, 6, 5, 0, 0, 0, 1, 'a', 0}},
		{"binary length field cut", {'N', 'B', 'I', 'N', 5, 0, 0, 0, 0, 0, 6, 0, 0, 'a', 0}},
	};
	for (const auto &c : cases) {
		qn::BinaryDocumentReader r;
		EXPECT_FALSE(load_bytes(r, c.bytes)) << c.what;
		// A failed load leaves an empty document behind.
		EXPECT_FALSE(r.EnterFirstChildScope()) << c.what;
		int32_t i = 0;
		EXPECT_FALSE(r.ReadInt("a", i)) << c.what;
	}
}

TEST(BinaryDocument, NestingDepthIsBounded) {
	auto nested = [](uint32_t depth) {
		qn::BinaryDocumentWriter w;
		for (uint32_t i = 0; i < depth; ++i)
			w.EnterScope("s");
		w.WriteInt("deep", 1);
		for (uint32_t i = 0; i < depth; ++i)
			w.ExitScope();
		return w.ToBytes();
	};
	qn::BinaryDocumentReader r;
	const std::vector<char> ok = nested(qn::kMaxDocumentDepth);
	ASSERT_TRUE(r.LoadFromMemory(ok.data(), ok.size()));
	std::string path = "s";
	for (uint32_t i = 1; i < qn::kMaxDocumentDepth; ++i)
		path += "/s";
	ASSERT_TRUE(r.EnterScopePath(path));
	int32_t v = 0;
	EXPECT_TRUE(r.ReadInt("deep", v));

	const std::vector<char> too_deep = nested(qn::kMaxDocumentDepth + 1);
	EXPECT_FALSE(r.LoadFromMemory(too_deep.data(), too_deep.size()));
	EXPECT_FALSE(r.EnterFirstChildScope());
}

TEST(BinaryDocument, LoadingAgainReplacesTheTree) {
	qn::BinaryDocumentWriter a;
	a.EnterScope("first");
	a.ExitScope();
	qn::BinaryDocumentWriter b;
	b.EnterScope("second");
	b.ExitScope();
	qn::BinaryDocumentReader r;
	const std::vector<char> ba = a.ToBytes(), bb = b.ToBytes();
	ASSERT_TRUE(r.LoadFromMemory(ba.data(), ba.size()));
	ASSERT_TRUE(r.EnterFirstChildScope());
	ASSERT_TRUE(r.LoadFromMemory(bb.data(), bb.size()));
	EXPECT_EQ(r.GetScopeName(), "root");
	ASSERT_TRUE(r.EnterFirstChildScope());
	EXPECT_EQ(r.GetScopeName(), "second");
}

TEST(BinaryDocument, ByteBlocks) {
	qn::BinaryData block(std::vector<char>{'x', 'y', 'z', '\0', '\xFF'});
	qn::BinaryDocumentWriter w;
	EXPECT_TRUE(w.WriteBinary("b", block));
	EXPECT_TRUE(w.WriteBinary("e", qn::BinaryData()));
	EXPECT_TRUE(w.WriteInt("i", 1));
	const std::vector<uint8_t> expected = {
		'N', 'B', 'I', 'N', 0x1A, 0, 0, 0,
		0x00, 0x00, 0x06, 0x05, 0x00, 0x00, 0x00, 'x', 'y', 'z', 0x00, 0xFF, // b: 5 bytes
		0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00,                           // e: empty
		0x02, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00,                           // i = 1
		'b', 0, 'e', 0, 'i', 0,
	};
	EXPECT_EQ(bytes_of(w), expected);

	qn::BinaryDocumentReader r;
	ASSERT_TRUE(r.LoadFromData(qn::BinaryData(w.ToBytes())));
	qn::BinaryData out;
	ASSERT_TRUE(r.ReadBinary("b", out));
	EXPECT_EQ(out.ToVector(), block.ToVector());
	EXPECT_EQ(out.cursor, 0u);

	// Written at the buffer's cursor, which then goes back to 0; the buffer is not emptied.
	qn::BinaryData placed(std::vector<char>{'1', '2', '3', '4', '5', '6', '7', '8'});
	placed.cursor = 3;
	ASSERT_TRUE(r.ReadBinary("b", placed));
	EXPECT_EQ(placed.ToVector(), (std::vector<char>{'1', '2', '3', 'x', 'y', 'z', '\0', '\xFF'}));
	EXPECT_EQ(placed.cursor, 0u);

	qn::BinaryData empty;
	EXPECT_TRUE(r.ReadBinary("e", empty));
	EXPECT_EQ(empty.size, 0u);

	// Only a byte block reads as one, and a byte block reads as nothing else.
	qn::BinaryData untouched(std::vector<char>{'k'});
	EXPECT_FALSE(r.ReadBinary("i", untouched));
	EXPECT_FALSE(r.ReadBinary("missing", untouched));
	EXPECT_EQ(untouched.ToVector(), std::vector<char>{'k'});
	EXPECT_EQ(untouched.cursor, 1u);
	int32_t i = 0;
	EXPECT_FALSE(r.ReadInt("b", i));
	std::string s;
	EXPECT_FALSE(r.ReadString("b", s));
}

TEST(BinaryDocument, LoadFromDataTakesTheUsedBytes) {
	qn::BinaryDocumentWriter w;
	w.WriteInt("a", 5);
	qn::BinaryData data(w.ToBytes());
	ASSERT_GT(data.storage.size(), data.size); // room beyond the used bytes is not part of the file
	qn::BinaryDocumentReader r;
	ASSERT_TRUE(r.LoadFromData(data));
	int32_t a = 0;
	EXPECT_TRUE(r.ReadInt("a", a));
	EXPECT_EQ(a, 5);
	EXPECT_FALSE(r.LoadFromData(qn::BinaryData()));
}

// A load copies the file as it checks it: a document several copy blocks long reads back whole
// after the caller's buffer is gone, and one held as a byte block of the loaded document can be
// loaded into the same reader.
TEST(BinaryDocument, LoadKeepsItsOwnCopyOfTheFile) {
	qn::BinaryDocumentWriter inner;
	inner.WriteString("s", "inner");
	qn::BinaryDocumentWriter w;
	for (int g = 0; g < 100; ++g) {
		w.EnterScope("group");
		for (int n = 0; n < 100; ++n)
			w.WriteInt("v" + std::to_string(n), g * 1000 + n);
		w.ExitScope();
	}
	w.WriteBinary("doc", qn::BinaryData(inner.ToBytes()));
	std::vector<char> file = w.ToBytes();
	ASSERT_GT(file.size(), 65536u);

	qn::BinaryDocumentReader r;
	ASSERT_TRUE(r.LoadFromMemory(file.data(), file.size()));
	std::fill(file.begin(), file.end(), '\0');
	file = std::vector<char>();
	int groups = 0;
	for (bool in = r.EnterFirstChildScope(); in; in = r.EnterNextSiblingScope(), ++groups)
		for (int n = 99; n >= 0; n -= 33) {
			int32_t v = -1;
			EXPECT_TRUE(r.ReadInt("v" + std::to_string(n), v));
			EXPECT_EQ(v, groups * 1000 + n);
		}
	EXPECT_EQ(groups, 100);

	const char *view = nullptr;
	uint32_t size = 0;
	ASSERT_TRUE(r.ReadBinaryView("doc", view, size));
	ASSERT_TRUE(r.LoadFromMemory(view, size));
	std::string s;
	EXPECT_TRUE(r.ReadString("s", s));
	EXPECT_EQ(s, "inner");
	EXPECT_EQ(r.GetDocumentSize(), size);
}

} // namespace
