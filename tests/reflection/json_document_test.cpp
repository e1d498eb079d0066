// The JSON form: printing, float texts, number kinds, what is neither scope nor value, and
// hostile input.

#include "reflection/json_document.h"

#include "document_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Values and scopes print in the order they were written, with one tab per level. The second
// ExitScope finds only the root open and is refused, and the printed text shows that the refusal
// left the tree as it was.
TEST(JSONDocument, PrintsWithTabs) {
	qn::JSONDocumentWriter w;
	EXPECT_TRUE(w.WriteInt("a", 5));
	EXPECT_TRUE(w.EnterScope("s"));
	EXPECT_TRUE(w.WriteBool("b", true));
	EXPECT_TRUE(w.ExitScope());
	EXPECT_FALSE(w.ExitScope());
	EXPECT_EQ(w.ToString(), "{\n\t\"a\": 5,\n\t\"s\": {\n\t\t\"b\": true\n\t}\n}");
}

// A writer that was given nothing prints null, not an empty object. The reader loads that text
// with success and then has no scope to enter and no value to find.
TEST(JSONDocument, EmptyWriterPrintsNull) {
	qn::JSONDocumentWriter w;
	EXPECT_EQ(w.ToString(), "null");
	qn::JSONDocumentReader r;
	ASSERT_TRUE(r.LoadFromString(w.ToString()));
	EXPECT_FALSE(r.EnterFirstChildScope());
	int32_t i = 0;
	EXPECT_FALSE(r.ReadInt("a", i));
}

// Cuts the number out of a document with one field. The head is 8 characters long and the 2 taken
// off the end are the newline and the closing brace, so 0.5f gives "0.5". The float must be
// finite: a refused write leaves "null", which is shorter than the head, and substr would throw.
std::string float_text(float f) {
	qn::JSONDocumentWriter w;
	EXPECT_TRUE(w.WriteFloat("f", f));
	const std::string text = w.ToString();
	const std::string head = "{\n\t\"f\": ";
	EXPECT_EQ(text.rfind(head, 0), 0u) << text;
	return text.substr(head.size(), text.size() - head.size() - 2);
}

TEST(JSONDocument, FloatsPrintAsTheShortestTextThatReadsBack) {
	// Whole numbers keep their ".0" because the reader takes a number without point or exponent as
	// an integer and refuses it as a float. "1e30" needs no point, since the exponent already
	// marks it.
	const struct {
		float value;
		const char *text;
	} cases[] = {
		{0.5f, "0.5"},
		{0.1f, "0.1"},
		{1.0f, "1.0"},
		{-2.0f, "-2.0"},
		{100.0f, "100.0"},
		{0.3f, "0.3"},
		{-0.12349f, "-0.12349"},
		{0.0f, "0.0"},
		{-0.0f, "-0.0"},
		{1e30f, "1e30"},
		{1e-7f, "1e-7"},
		{16777216.0f, "16777216.0"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(float_text(c.value), c.text) << c.value;
}

TEST(JSONDocument, NonFiniteFloatsAreRefused) {
	for (float f : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
			 std::numeric_limits<float>::quiet_NaN()}) {
		// A refused write must leave no trace. The document still prints as one that was never
		// written to, not as an object with a broken member.
		qn::JSONDocumentWriter w;
		EXPECT_FALSE(w.WriteFloat("f", f));
		EXPECT_EQ(w.ToString(), "null");
	}
}

// Every float survives save -> load, and save -> load -> save gives the same text.
TEST(JSONDocument, FloatsAreStableAcrossSaveAndLoad) {
	// The fixed seed gives the same bit patterns on every run, so a failing value can be found
	// again.
	std::mt19937 random(12345);
	std::vector<float> values = {std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
		std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
		std::numeric_limits<float>::epsilon(), 1.0f + std::numeric_limits<float>::epsilon(), 1e-38f, 3.4e38f,
		123456.789f, 0.1f, 0.2f, 0.7f};
	// Random bits reach tiny and huge exponents alike, which random values from a range would
	// hardly do. Infinities and NaNs are dropped because the writer refuses them, and the loop
	// draws again until 20000 finite values are there.
	while (values.size() < 20000) {
		const uint32_t bits = random();
		float f;
		std::memcpy(&f, &bits, 4);
		if (std::isfinite(f))
			values.push_back(f);
	}
	qn::JSONDocumentWriter first;
	for (size_t i = 0; i < values.size(); ++i)
		ASSERT_TRUE(first.WriteFloat("f" + std::to_string(i), values[i]));
	const std::string text = first.ToString();

	qn::JSONDocumentReader r;
	ASSERT_TRUE(r.LoadFromString(text));
	qn::JSONDocumentWriter second;
	for (size_t i = 0; i < values.size(); ++i) {
		float f = 0;
		ASSERT_TRUE(r.ReadFloat("f" + std::to_string(i), f));
		// Bits are compared because -0.0f == 0.0f holds, so a lost sign would pass a comparison by
		// value.
		ASSERT_EQ(doctest::float_bits(f), doctest::float_bits(values[i])) << values[i];
		second.WriteFloat("f" + std::to_string(i), f);
	}
	EXPECT_EQ(second.ToString(), text);
}

// The spelling of a number decides its kind, not its value: 2 is an integer and no float, while
// 2.0 and 1e2 are floats and no integers. Integers must also fit the asked type: 4294967295 is
// 2^32 - 1 and fits only the unsigned read, 4294967296 fits neither.
TEST(JSONDocument, NumberKindsDecideWhichReadsSucceed) {
	qn::JSONDocumentReader r;
	ASSERT_TRUE(r.LoadFromString(R"({"two": 2, "neg": -1, "big": 4294967295, "huge": 4294967296,
		"f": 2.0, "e": 1e2, "s": "2", "t": true})"));
	const struct {
		const char *name;
		bool as_int, as_unsigned, as_float, as_bool;
	} cases[] = {
		{"two", true, true, false, false},
		{"neg", true, false, false, false},
		{"big", false, true, false, false},
		{"huge", false, false, false, false},
		{"f", false, false, true, false},
		{"e", false, false, true, false},
		{"s", false, false, false, false},
		{"t", false, false, false, true},
	};
	for (const auto &c : cases) {
		int32_t i = 0;
		uint32_t u = 0;
		float f = 0;
		bool b = false;
		EXPECT_EQ(r.ReadInt(c.name, i), c.as_int) << c.name;
		EXPECT_EQ(r.ReadUnsigned(c.name, u), c.as_unsigned) << c.name;
		EXPECT_EQ(r.ReadFloat(c.name, f), c.as_float) << c.name;
		EXPECT_EQ(r.ReadBool(c.name, b), c.as_bool) << c.name;
	}
	int32_t i = 0;
	uint32_t u = 0;
	float f = 0;
	EXPECT_TRUE(r.ReadInt("neg", i));
	EXPECT_EQ(i, -1);
	EXPECT_TRUE(r.ReadUnsigned("big", u));
	EXPECT_EQ(u, 4294967295u);
	EXPECT_TRUE(r.ReadFloat("e", f));
	EXPECT_EQ(f, 100.0f);

	// A zero with a large exponent is zero.
	ASSERT_TRUE(r.LoadFromString(R"({"z": 0e40, "y": 0.0e-30})"));
	// Starting at 1 exposes a read that reports success without storing anything. Comparing the
	// bits with 0 also rules out -0.0.
	f = 1;
	EXPECT_TRUE(r.ReadFloat("z", f));
	EXPECT_EQ(doctest::float_bits(f), 0u);
	f = 1;
	EXPECT_TRUE(r.ReadFloat("y", f));
	EXPECT_EQ(doctest::float_bits(f), 0u);
}

TEST(JSONDocument, ArraysAndNullsAreNeitherScopesNorValues) {
	qn::JSONDocumentReader r;
	ASSERT_TRUE(r.LoadFromString(R"({"arr": [{}, 1], "nul": null, "v": 1, "obj": {"x": 1}, "arr2": [], "last": {}})"));
	// The walk passes over "arr", although it holds an object, and over "nul" and "v", so the
	// first scope is "obj". The next step passes over "arr2" in the same way.
	ASSERT_TRUE(r.EnterFirstChildScope());
	EXPECT_EQ(r.GetScopeName(), "obj");
	ASSERT_TRUE(r.EnterNextSiblingScope());
	EXPECT_EQ(r.GetScopeName(), "last");
	EXPECT_FALSE(r.EnterNextSiblingScope());
	int32_t i = 0;
	std::string s;
	bool b = false;
	EXPECT_FALSE(r.ReadInt("arr", i));
	EXPECT_FALSE(r.ReadString("arr", s));
	EXPECT_FALSE(r.ReadBool("nul", b));
	EXPECT_FALSE(r.ReadString("nul", s));
}

TEST(JSONDocument, RootsThatAreNotObjectsLoadEmpty) {
	// These are all valid JSON, so loading succeeds, but the root stays empty. The object inside
	// the second text is not reached, and neither is its "a".
	for (const char *text : {"null", "[1, {\"a\": 1}]", "5", "\"text\"", "true", "[]"}) {
		qn::JSONDocumentReader r;
		ASSERT_TRUE(r.LoadFromString(text)) << text;
		EXPECT_FALSE(r.EnterFirstChildScope()) << text;
		int32_t i = 0;
		EXPECT_FALSE(r.ReadInt("a", i)) << text;
		EXPECT_EQ(r.GetScopeName(), "root");
	}
}

TEST(JSONDocument, SyntaxErrorsFailToLoad) {
	// Among the broken rules are text after the root, a missing value, single quotes, a trailing
	// comma, a leading zero and a number beyond the range of a double.
	for (const char *text : {"", " ", "{", "{} x", "{\"a\":}", "{'a': 1}", "{\"a\": 1,}", "{\"a\": 01}", "{\"a\": 1e999}"}) {
		qn::JSONDocumentReader r;
		EXPECT_FALSE(r.LoadFromString(text)) << text;
		EXPECT_FALSE(r.EnterFirstChildScope()) << text;
	}
}

TEST(JSONDocument, TextEndsAtTheFirstNul) {
	qn::JSONDocumentReader r;
	// The length is passed because a string built from the pointer alone would stop at the NUL. 8
	// characters of JSON, the NUL and 7 of "garbage" make 16, so the reader does receive the tail.
	EXPECT_TRUE(r.LoadFromString(std::string("{\"a\": 1}\0garbage", 16)));
	int32_t i = 0;
	EXPECT_TRUE(r.ReadInt("a", i));
	// A string value is read up to its first NUL.
	ASSERT_TRUE(r.LoadFromString(R"({"s": "ab\u0000cd"})"));
	std::string s;
	EXPECT_TRUE(r.ReadString("s", s));
	EXPECT_EQ(s, "ab");
}

TEST(JSONDocument, LoadingReplacesTheEarlierTree) {
	qn::JSONDocumentReader r;
	ASSERT_TRUE(r.LoadFromString(R"({"a": 1, "s": {}})"));
	ASSERT_TRUE(r.EnterFirstChildScope());
	// The failed load still drops the old tree and moves the reader from "s" back to the root, so
	// "a" can no longer be read.
	EXPECT_FALSE(r.LoadFromString("{"));
	EXPECT_EQ(r.GetScopeName(), "root");
	int32_t i = 0;
	EXPECT_FALSE(r.ReadInt("a", i));
}

TEST(JSONDocument, NestingDepthIsBounded) {
	// Gives `objects` levels, the outermost being a plain object. With 3 and "\"s\": {" the text
	// is {"s": {"s": {}}}.
	auto nested = [](uint32_t objects, const char *open, const char *close) {
		std::string text;
		for (uint32_t i = 0; i < objects; ++i)
			text += i == 0 ? "{" : open;
		for (uint32_t i = objects; i > 0; --i)
			text += i == 1 ? "}" : close;
		return text;
	};
	qn::JSONDocumentReader r;
	// The root object and kMaxDocumentDepth scopes under it.
	ASSERT_TRUE(r.LoadFromString(nested(qn::kMaxDocumentDepth + 1, "\"s\": {", "}")));
	// Counts the steps down from the root, so the root itself is not included.
	uint32_t depth = 0;
	while (r.EnterFirstChildScope())
		++depth;
	EXPECT_EQ(depth, qn::kMaxDocumentDepth);
	EXPECT_FALSE(r.LoadFromString(nested(qn::kMaxDocumentDepth + 2, "\"s\": {", "}")));
	// Deep arrays count as well, and a very deep text neither crashes nor loads.
	EXPECT_FALSE(r.LoadFromString(nested(qn::kMaxDocumentDepth + 2, "\"a\": [", "]")));
	EXPECT_FALSE(r.LoadFromString(std::string(1000000, '[')));
}

TEST(JSONDocument, ManySiblingsWalkInOrder) {
	qn::JSONDocumentWriter w;
	const int32_t count = 5000;
	for (int32_t i = 0; i < count; ++i) {
		w.WriteInt("between", i); // values between the scopes are stepped over
		// Entering a name that already exists adds another scope. If it reopened the first one,
		// the count at the end would be 1 and not 5000.
		w.EnterScope("item");
		w.WriteInt("i", i);
		w.ExitScope();
	}
	qn::JSONDocumentReader r;
	ASSERT_TRUE(r.LoadFromString(w.ToString()));
	int32_t expected = 0;
	for (bool in = r.EnterFirstChildScope(); in; in = r.EnterNextSiblingScope()) {
		int32_t i = -1;
		ASSERT_TRUE(r.ReadInt("i", i));
		ASSERT_EQ(i, expected++);
	}
	EXPECT_EQ(expected, count);
	// No ExitScope is needed before counting: the failed step past the last sibling has ended the
	// walk, and the count sees all the items.
	EXPECT_EQ(r.CountScopesNamed("item"), static_cast<uint32_t>(count));
}

TEST(JSONDocument, NoByteBlocks) {
	qn::JSONDocumentWriter w;
	qn::JSONDocumentReader r;
	// BinaryDataSerializer in the math sample asks this before it touches a byte block, so both
	// sides of a form have to give the same answer.
	EXPECT_FALSE(w.IsBinary());
	EXPECT_FALSE(r.IsBinary());
}

} // namespace
