/*
 * Runs the string helpers in qn against tables of inputs and expected results: slicing, trimming,
 * splitting, wildcard matching, ASCII case, line endings and Unicode conversion. Most tests loop
 * over a local case table and print the input when a case fails, so a new edge case is usually one
 * more row. Two families of UTF-8 functions are covered: the converting ones throw utf8 library
 * exceptions on bad input, while the raw ones work on NUL-terminated text and replace or pass
 * through what they cannot decode. The tests share no state.
 */
#include "foundation/string_utils.h"

#include <gtest/gtest.h>

#include <utf8.h>

#include <climits>
#include <cstring>

namespace {

using Pieces = std::vector<std::string>;

TEST(StringUtils, Slice) {
	// A negative from counts back from the end and is clamped to the start: -3 on "hello" starts
	// at 5 - 3 = 2, and -10 starts at 0. A count of 0 means the rest of the string, and a negative
	// count drops that many characters from the end, so (1, -1) takes "ello" and leaves "ell". The
	// INT32_MIN and INT32_MAX rows catch arithmetic that would overflow when negating or adding in
	// 32 bits.
	const struct {
		const char *str;
		int32_t from, count;
		const char *expected;
	} cases[] = {
		{"hello", 1, -1, "ell"},
		{"hello", -3, 0, "llo"},
		{"hello", -10, 2, "he"},
		{"hello", 2, 10, "llo"},
		{"hello", 9, 0, ""},
		{"hello", 1, -10, ""},
		{"hello", 0, 0, "hello"},
		{"hello", 5, 0, ""},
		{"", 0, 0, ""},
		{"", -1, -1, ""},
		{"hello", INT32_MIN, INT32_MIN, ""},
		{"hello", INT32_MAX, INT32_MAX, ""},
		{"hello", INT32_MIN, INT32_MAX, "hello"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(qn::slice(c.str, c.from, c.count), c.expected) << c.str << " " << c.from << " " << c.count;
	// left follows the count rules of slice from position 0: 0 keeps everything and -1 drops the
	// last character.
	EXPECT_EQ(qn::left("hello", 2), "he");
	EXPECT_EQ(qn::left("hello", 0), "hello");
	EXPECT_EQ(qn::left("hello", -1), "hell");
	// For right, 0 also means the whole string and a count beyond the length is clamped to it.
	// INT32_MIN must give an empty string, although its negation does not fit in 32 bits.
	EXPECT_EQ(qn::right("hello", 2), "lo");
	EXPECT_EQ(qn::right("hello", 0), "hello");
	EXPECT_EQ(qn::right("hello", 9), "hello");
	EXPECT_EQ(qn::right("hello", INT32_MIN), "");
}

TEST(StringUtils, Trimming) {
	// The first row holds the surprising rule: a string made only of set characters comes back
	// unchanged from trim_left, trim_right and strip, and only trim empties it. In the other rows
	// strip and trim agree.
	const struct {
		const char *str, *set;
		const char *left, *right, *strip, *trim;
	} cases[] = {
		{"   ", " ", "   ", "   ", "   ", ""},
		{"  a b  ", " ", "a b  ", "  a b", "a b", "a b"},
		{"\t a\n", " \t\n", "a\n", "\t a", "a", "a"},
		{"xax", "x", "ax", "xa", "a", "a"},
		{"abc", "", "abc", "abc", "abc", "abc"},
		{"", " ", "", "", "", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string("'") + c.str + "'");
		EXPECT_EQ(qn::trim_left(c.str, c.set), c.left);
		EXPECT_EQ(qn::trim_right(c.str, c.set), c.right);
		EXPECT_EQ(qn::strip(c.str, c.set), c.strip);
		EXPECT_EQ(qn::trim(c.str, c.set), c.trim);
	}
}

TEST(StringUtils, CollapseRuns) {
	// A run of set characters between other characters becomes one fill, while runs at either end
	// vanish: "  a  b \t c " gives "a b c". An empty fill joins the parts, and an empty set leaves
	// the text alone.
	const struct {
		const char *str, *fill, *set, *expected;
	} cases[] = {
		{"  a  b \t c ", " ", " \t", "a b c"},
		{" \t ", " ", " \t", ""},
		{"a,,b,c", "-", ",", "a-b-c"},
		{"a  b", "  ", " ", "a  b"},     // a fill made of set characters is not collapsed again
		{"a b c", "", " ", "abc"},
		{"a b", "_", "", "a b"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(qn::collapse_runs(c.str, c.fill, c.set), c.expected) << c.str;
}

TEST(StringUtils, AffixesAndCaseFolding) {
	// The last argument selects the comparison: 1 is exact, while 0 and 2 both ignore ASCII case
	// in these checks.
	EXPECT_TRUE(qn::starts_with("Plugins/a", "plugins", 0));
	EXPECT_FALSE(qn::starts_with("Plugins/a", "plugins", 1));
	EXPECT_TRUE(qn::starts_with("Plugins/a", "Plugins", 1));
	EXPECT_TRUE(qn::starts_with("Plugins/a", "PLUGINS", 2));
	for (int32_t mode : {0, 1, 2})
		EXPECT_FALSE(qn::starts_with("ab", "abc", mode));
	EXPECT_TRUE(qn::starts_with("ab", "", 1));
	EXPECT_TRUE(qn::ends_with("lib.DLL", ".dll", 0));
	EXPECT_FALSE(qn::ends_with("lib.DLL", ".dll", 1));
	// The suffix is longer than the text, so the length has to be checked before stepping back
	// from the end.
	EXPECT_FALSE(qn::ends_with("a", "ba", 0));
	// Folding touches ASCII letters only: '@' (0x40) and '`' (0x60) stay apart.
	EXPECT_FALSE(qn::starts_with("@", "`", 0));

	// The strip functions compare case exactly and return the text unchanged when the affix is
	// absent, so "Data/x" keeps its prefix.
	EXPECT_EQ(qn::strip_prefix("data/x", "data/"), "x");
	EXPECT_EQ(qn::strip_prefix("data/", "data/"), "");
	EXPECT_EQ(qn::strip_prefix("Data/x", "data/"), "Data/x");
	EXPECT_EQ(qn::strip_prefix("abc", ""), "abc");
	EXPECT_EQ(qn::strip_suffix("a.txt", ".txt"), "a");
	EXPECT_EQ(qn::strip_suffix("a.txt", ""), "a.txt");
	EXPECT_EQ(qn::strip_suffix("a.TXT", ".txt"), "a.TXT");

	EXPECT_TRUE(qn::contains("abc", ""));
	EXPECT_TRUE(qn::contains("abc", "bc"));
	EXPECT_FALSE(qn::contains("abc", "cb"));
}

TEST(StringUtils, MatchWildcard) {
	// The pattern must cover the whole text. A star takes any run, even an empty one, a question
	// mark takes exactly one character, and a backslash makes the next character literal. "abcbd"
	// against "a*bd" needs backtracking: the first b is followed by c, so the star has to grow to
	// "bc" before "bd" fits.
	const struct {
		const char *text, *pattern;
		bool match;
	} cases[] = {
		{"a.dll", "*.dll", true},
		{".dll", "*.dll", true},
		{"a.DLL", "*.dll", false},
		{"lib1.dll", "lib?.dll", true},
		{"lib.dll", "lib?.dll", false},
		{"xac", "*[ab]c", true},
		{"xcc", "*[ab]c", false},
		{"plug*", "plug\\*", true},
		{"plugx", "plug\\*", false},
		{"", "", true},
		{"", "*", true},
		{"a", "", false},
		{"", "?", false},
		{"abc", "a*", true},
		{"abc", "*c*", true},
		{"abcbd", "a*bd", true},
		{"abcbe", "a*bd", false},
		{"a]", "a[\\]]", true},
		{"-", "[a-c]", true},      // no ranges: '-' is a member
		{"b", "[a-c]", false},
		{"!", "[!a]", true},       // no negation
		{"a", "[]", false},        // empty class never matches
		{"a", "[a", false},        // class never closes
		{"a", "a\\", false},       // nothing left to escape
		{"a\\", "a\\\\", true},
		{"x", "[ab", false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(qn::match_wildcard(c.text, c.pattern), c.match) << "'" << c.text << "' ~ '" << c.pattern << "'";
	// A null text matches nothing, not even a lone star, whereas an empty text does match it.
	EXPECT_FALSE(qn::match_wildcard(nullptr, "*"));
}

TEST(StringUtils, Split) {
	// The separator is matched as a whole string, and one empty piece at the end is dropped: ","
	// yields two empty pieces and keeps one. An empty input still gives one empty piece, and an
	// empty separator gives the input whole. Characters of strip are removed inside pieces too, so
	// "a b" becomes "ab".
	const struct {
		const char *str, *separator, *strip;
		Pieces pieces;
	} cases[] = {
		{"a,b,,c,", ",", "", {"a", "b", "", "c"}},
		{",a", ",", "", {"", "a"}},
		{"abc", ",", "", {"abc"}},
		{"", ",", "", {""}},
		{"a::b", "::", "", {"a", "b"}},
		{"x;y;", ";", "", {"x", "y"}},
		{"a b;c d", ";", " ", {"ab", "cd"}},
		{",", ",", "", {""}},
		{"a,b", "", "", {"a,b"}},
	};
	for (const auto &c : cases)
		EXPECT_EQ(qn::split(c.str, c.separator, c.strip), c.pieces) << c.str;
}

TEST(StringUtils, LineEndings) {
	std::string text = "a\nb\r\nc\r";
	// With true, each \n gains a \r without a look at what precedes it, so an existing \r\n turns
	// into \r\r\n. That makes the false direction an exact inverse, since it removes one \r before
	// each \n.
	qn::normalize_eol(text, true);
	EXPECT_EQ(text, "a\r\nb\r\r\nc\r");
	text = "a\r\nb\r\r\nc\r";
	qn::normalize_eol(text, false);
	EXPECT_EQ(text, "a\nb\r\nc\r");
}

TEST(StringUtils, AsciiCase) {
	// Bytes from 0x80 up must stay as they are, or multi-byte characters would be corrupted. The
	// literal is split because a hex escape swallows following hex digits, and B and C are hex
	// digits.
	EXPECT_EQ(qn::tolower("\xC3\x80" "BC"), "\xC3\x80" "bc");
	EXPECT_EQ(qn::toupper("\xC3\xA0" "bc"), "\xC3\xA0" "BC");
	// The range is half open, and an end of 0 means the end of the string: (1, 3) changes "bc"
	// only. A start at or past the end changes nothing.
	EXPECT_EQ(qn::tolower("C:/Data", 0, 1), "c:/Data");
	EXPECT_EQ(qn::toupper("abcd", 1, 3), "aBCd");
	EXPECT_EQ(qn::toupper("abcd", 2, 0), "abCD");
	EXPECT_EQ(qn::toupper("abcd", 3, 2), "abcd");
	EXPECT_EQ(qn::toupper("abcd", 1, 100), "aBCD"); // an end past the string stops at its end
	EXPECT_EQ(qn::toupper("abcd", 100, 0), "abcd");
	std::string text = "MiXeD";
	qn::tolower_inplace(text);
	EXPECT_EQ(text, "mixed");
	qn::toupper_inplace(text, 0, 2);
	EXPECT_EQ(text, "MIxed");
}

TEST(StringUtils, EncodingsRoundTrip) {
	// The four characters take 1, 2, 3 and 4 bytes, so each UTF-8 length occurs once.
	const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // a, U+00E9, U+20AC, U+1F600
	const std::u16string utf16 = u"a\u00E9\u20AC\U0001F600";
	const std::u32string utf32 = U"a\u00E9\u20AC\U0001F600";
	EXPECT_EQ(qn::utf8_to_wchar(utf8), utf16);
	EXPECT_EQ(qn::utf8_to_wchar(utf8).size(), 5u); // a surrogate pair above U+FFFF
	EXPECT_EQ(qn::wchar_to_utf8(utf16), utf8);
	EXPECT_EQ(qn::wchar_to_utf8(utf16.c_str()), utf8);
	EXPECT_EQ(qn::utf8_to_utf32(utf8), utf32);
	EXPECT_EQ(qn::utf32_to_utf8(utf32), utf8);
	EXPECT_EQ(qn::utf8_to_wchar(""), u"");
	EXPECT_EQ(qn::wchar_to_utf8(std::u16string()), "");
	// A null pointer converts to an empty string instead of being dereferenced.
	EXPECT_EQ(qn::wchar_to_utf8(static_cast<const char16_t *>(nullptr)), "");
	EXPECT_EQ(qn::utf8_to_utf32(""), U"");
	EXPECT_EQ(qn::utf32_to_utf8(U""), "");
}

template <typename F>
std::string failure_of(F f) {
	// Only utf8::exception is turned into text. Any other exception leaves the helper and fails
	// the test by itself.
	try {
		f();
	} catch (const utf8::exception &e) {
		return e.what();
	}
	return "no exception";
}

TEST(StringUtils, InvalidInputThrowsTheLibraryErrors) {
	const struct {
		const char *name;
		// Lambdas without captures convert to this plain function pointer. Conversions with
		// another result type return a one-character string built from the size, just to fit the
		// common signature.
		std::string (*convert)();
		const char *what;
	} cases[] = {
		{"lone low surrogate", [] { return qn::wchar_to_utf8(std::u16string(1, char16_t(0xDC00))); }, "Invalid UTF-16"},
		{"high surrogate last", [] { return qn::wchar_to_utf8(std::u16string(u"a") + char16_t(0xD800)); }, "Invalid UTF-16"},
		{"high surrogate then letter", [] { return qn::wchar_to_utf8(std::u16string{char16_t(0xD800), u'a'}); }, "Invalid UTF-16"},
		{"bad lead", [] { return std::string(1, char(qn::utf8_to_wchar("\xFF").size())); }, "Invalid UTF-8"},
		{"bad continuation", [] { return std::string(1, char(qn::utf8_to_utf32("\xC3(").size())); }, "Invalid UTF-8"},
		{"overlong", [] { return std::string(1, char(qn::utf8_to_utf32("\xC0\xAF").size())); }, "Invalid UTF-8"},
		{"cut short", [] { return std::string(1, char(qn::utf8_to_wchar("a\xE2\x82").size())); }, "Not enough space"},
		{"surrogate in UTF-8", [] { return std::string(1, char(qn::utf8_to_utf32("\xED\xA0\x80").size())); }, "Invalid code point"},
		{"above U+10FFFF in UTF-8", [] { return std::string(1, char(qn::utf8_to_utf32("\xF4\x90\x80\x80").size())); }, "Invalid code point"},
		{"above U+10FFFF in UTF-32", [] { return qn::utf32_to_utf8(std::u32string(1, char32_t(0x110000))); }, "Invalid code point"},
		{"surrogate in UTF-32", [] { return qn::utf32_to_utf8(std::u32string(1, char32_t(0xD800))); }, "Invalid code point"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(failure_of(c.convert), c.what) << c.name;
}

TEST(StringUtils, RawUtf8SequencesAndEncoding) {
	// The length comes from the lead byte alone, without validation: 0xC0 announces two bytes,
	// while continuation bytes and 0xF8 to 0xFF count as one.
	const struct {
		unsigned char lead;
		int length;
	} leads[] = {{0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2},
		{0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 1}, {0xFF, 1}};
	for (const auto &l : leads) {
		const char byte = static_cast<char>(l.lead);
		EXPECT_EQ(qn::utf8_sequence_length(&byte), l.length) << int(l.lead);
	}

	// The values sit on both sides of each length boundary. Unlike the throwing converters,
	// utf8_encode writes the surrogate 0xD800 as three bytes, and it replaces values above
	// 0x10FFFF with U+FFFD, which is EF BF BD.
	const struct {
		uint32_t cp;
		const char *bytes;
	} encodings[] = {
		{0x41, "\x41"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"},
		{0x20AC, "\xE2\x82\xAC"}, {0xD800, "\xED\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
		{0x10000, "\xF0\x90\x80\x80"}, {0x1F600, "\xF0\x9F\x98\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
		{0x110000, "\xEF\xBF\xBD"}, {0xFFFFFFFF, "\xEF\xBF\xBD"},
	};
	for (const auto &e : encodings) {
		// The encoder's output is used by its returned length and has no terminator. The copy in
		// text has a fifth byte so that the decoder finds a NUL.
		char out[4] = {};
		const int n = qn::utf8_encode(e.cp, out);
		EXPECT_EQ(std::string(out, static_cast<size_t>(n)), e.bytes) << std::hex << e.cp;
		// Decoding gives the code point back (U+FFFD for the replaced ones).
		char text[5] = {};
		std::memcpy(text, out, static_cast<size_t>(n));
		uint32_t decoded = 0;
		EXPECT_EQ(qn::utf8_decode(text, decoded), n);
		EXPECT_EQ(decoded, e.cp > 0x10FFFF ? 0xFFFDu : e.cp);
	}

	const char *text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
	EXPECT_EQ(qn::utf8_count(text), 4u);
	// The leading 7 shows that utf8_to_codepoints appends to the vector and does not clear it.
	std::vector<uint32_t> cps{7};
	qn::utf8_to_codepoints(text, cps);
	EXPECT_EQ(cps, (std::vector<uint32_t>{7, 0x61, 0xE9, 0x20AC, 0x1F600}));

	// Stray continuation bytes and 0xF8-0xFF decode as one-byte code points equal to the byte.
	cps.clear();
	qn::utf8_to_codepoints("\x80\xFF", cps);
	EXPECT_EQ(cps, (std::vector<uint32_t>{0x80, 0xFF}));
}

TEST(StringUtils, RawUtf8NeverReadsPastACutSequence) {
	// Each text ends inside the sequence its lead byte announces. The buffer is exactly the
	// text and its NUL, so a read past the NUL would be caught by AddressSanitizer.
	const struct {
		// However many bytes are left of a cut sequence, they count as one code point and decode
		// to one U+FFFD: "\xF0\x9F\x98" gives 1, not 3.
		const char *text;
		size_t count;
		std::vector<uint32_t> cps;
	} cases[] = {
		{"\xC3", 1, {0xFFFD}},
		{"\xE2\x82", 1, {0xFFFD}},
		{"\xF0\x9F\x98", 1, {0xFFFD}},
		{"a\xF0", 2, {0x61, 0xFFFD}},
		{"\xC3\xA9\xE2", 2, {0xE9, 0xFFFD}},
	};
	for (const auto &c : cases) {
		const size_t size = std::strlen(c.text) + 1;
		std::unique_ptr<char[]> exact(new char[size]);
		std::memcpy(exact.get(), c.text, size);
		EXPECT_EQ(qn::utf8_count(exact.get()), c.count) << c.text;
		std::vector<uint32_t> cps;
		qn::utf8_to_codepoints(exact.get(), cps);
		EXPECT_EQ(cps, c.cps);
	}
	char lone[2] = {'\xF4', '\0'};
	uint32_t cp = 0;
	EXPECT_EQ(qn::utf8_decode(lone, cp), 1); // stops before the NUL
	EXPECT_EQ(cp, 0xFFFDu);
	EXPECT_EQ(qn::utf8_count(""), 0u);
	EXPECT_EQ(qn::utf8_count(nullptr), 0u);
}

} // namespace
