/*
 * Tests a text formatter that fills numbered placeholders one argument at a time, together with
 * its helpers for replacing text and turning values into text. A format holds the text built so
 * far, and each arg call replaces the next number throughout it, so later calls also see what
 * earlier ones inserted.
 */
#include "foundation/format.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct FormatCase {
	const char *pattern;
	std::vector<std::string> args;
	const char *expected;
};

TEST(Format, PlaceholdersFilledInCallOrder) {
	// With "%1 %2" and the arguments "%2" and "b", the first call gives "%2 %2" and the second "b
	// b". A number is matched as plain text, so "%1" also matches the start of "%10" and leaves
	// the "0" behind.
	const FormatCase cases[] = {
		{"%1-%1", {"x"}, "x-x"},
		{"%1 and %10", {"a"}, "a and a0"},
		{"%2 %1", {"a", "b"}, "b a"},
		{"%1", {"%1"}, "%1"},
		{"%1 %2", {"%2", "b"}, "b b"},
		{"%1", {"a", "b"}, "a"},
		{"%1 %2", {"a"}, "a %2"},
		{"plain", {"a"}, "plain"},
		{"[%1]", {""}, "[]"},
	};
	for (const auto &c : cases) {
		qn::format f(c.pattern);
		for (const auto &a : c.args)
			f.arg(a);
		EXPECT_EQ(f.str(), c.expected) << c.pattern;
	}
}

TEST(Format, NumbersAndFloats) {
	EXPECT_EQ(qn::format("%1").arg(int32_t(-12)).str(), "-12");
	EXPECT_EQ(qn::format("%1").arg(int32_t(INT32_MIN)).str(), "-2147483648");
	EXPECT_EQ(qn::format("%1").arg(int32_t(0)).str(), "0");
	// The width is a minimum: 5 is padded to "005", while 1234 keeps all four digits.
	EXPECT_EQ(qn::format("%1").arg(int32_t(5), 3, '0').str(), "005");
	EXPECT_EQ(qn::format("%1").arg(int32_t(1234), 3, '0').str(), "1234");
	// A uint8_t must print as a number; a stream would print the character "A".
	EXPECT_EQ(qn::format("%1").arg(uint8_t(65)).str(), "65");
	EXPECT_EQ(qn::format("%1").arg(uint16_t(65535)).str(), "65535");
	EXPECT_EQ(qn::format("%1").arg(uint32_t(4000000000u)).str(), "4000000000");
	EXPECT_EQ(qn::format("%1%2").arg(true).arg(false).str(), "10");
	EXPECT_EQ(qn::format("%1").arg(0.1f).str(), "0.100000");
	EXPECT_EQ(qn::format("%1").arg(16.0f).str(), "16.000000");
	// The nearest float to 1234.5677 is about 1234.567749, and six decimals make that visible.
	EXPECT_EQ(qn::format("%1").arg(1234.5677f).str(), "1234.567749");
}

TEST(Format, ReplaceAllDoesNotRescanInsertedText) {
	std::string text = "a";
	// A rescan would find the inserted "a" again and never finish.
	EXPECT_EQ(qn::replace_all(text, "a", "aa"), 1);
	EXPECT_EQ(text, "aa");
	EXPECT_EQ(qn::replace_all(text, "", "x"), 0);
	EXPECT_EQ(text, "aa");
}

TEST(Format, TextArgumentsPointersAndConversion) {
	const std::string owned = "str";
	const char *c_string = "cstr";
	const char *null_string = nullptr;
	qn::format f("%1 %2 %3 %4 [%5] %6");
	f.arg(owned).arg(std::string("temp")).arg(c_string).arg("literal").arg(null_string).arg(-3.0f);
	const std::string &text = f; // a format is used wherever its text is expected
	EXPECT_EQ(text, "str temp cstr literal [] -3.000000");
	// Counting starts at 1 and six arguments were given; the null string counts as one and inserts
	// nothing.
	EXPECT_EQ(f.next, 7);

	int object = 0;
	std::ostringstream expected;
	expected << static_cast<const void *>(&object);
	EXPECT_EQ(qn::format("at %1").arg(static_cast<const void *>(&object)).str(), "at " + expected.str());
	EXPECT_EQ(qn::to_string(&object), expected.str());
	EXPECT_EQ(qn::format_float("%f", 0.5f), "0.500000");
}

} // namespace
