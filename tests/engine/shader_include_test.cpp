// Expansion of %include calls in stage code.

#include "engine/shader/shader_include.h"

#include "tests/support/shader_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ShaderIncludes : public testing::Test {
protected:
	qn_test::ShaderEnvironment env;
};

TEST_F(ShaderIncludes, CallsAreReplacedByFileContent) {
	env.Put("a.i", "A");
	env.Put("nested.i", "[%include(\"a.i\")]");
	env.Put("empty.i", "");
	// A missing file and an empty one both expand to nothing and still count as success. Spaces
	// may surround the quoted path, but a tab makes the call malformed.
	const struct {
		const char *text;
		bool ok;
		const char *result;
	} cases[] = {
		{"no calls", true, "no calls"},
		{"%include(\"a.i\") x", true, "A x"},
		{"x %include(  \"a.i\"  ) y %include(\"a.i\")", true, "x A y A"},
		{"%include(\"nested.i\")%include(\"nested.i\")", true, "[A][A]"},
		{"%include(\"missing.i\")!", true, "!"},
		{"%include(\"empty.i\")!", true, "!"},
		// A malformed call stops the expansion there; earlier calls stay expanded.
		{"%include(\"a.i\") %include(a.i) %include(\"a.i\")", false, "A %include(a.i) %include(\"a.i\")"},
		{"%include(\"a.i\" %include", false, "%include(\"a.i\" %include"},
		{"%include(\t\"a.i\")", false, "%include(\t\"a.i\")"},
		{"%include", false, "%include"},
	};
	for (const auto &c : cases) {
		std::string text = c.text;
		// The text is edited in place, so it is compared after failures as well, to pin down what
		// a refused expansion leaves behind.
		EXPECT_EQ(qn::ExpandIncludeCalls(text), c.ok) << c.text;
		EXPECT_EQ(text, c.result) << c.text;
	}
}

TEST_F(ShaderIncludes, CyclesAreRefusedWithTheChainNamed) {
	env.Put("a.i", "a(%include(\"b.i\"))");
	env.Put("b.i", "b(%include(\"a.i\"))");
	env.Put("self.i", "%include(\"self.i\")");
	env.Put("ok.i", "fine");
	std::string text = "%include(\"ok.i\") %include(\"a.i\") tail";
	EXPECT_FALSE(qn::ExpandIncludeCalls(text));
	// The outer call to a.i stays as written, with no half-expanded "a(b(" left in the text, while
	// the finished ok.i before it stays replaced.
	EXPECT_EQ(text, "fine %include(\"a.i\") tail");
	EXPECT_EQ(env.TakeLog(), std::vector<std::string>{"error: Include cycle in shader code: 'a.i' -> 'b.i' -> 'a.i'"});

	text = "%include(\"self.i\")";
	EXPECT_FALSE(qn::ExpandIncludeCalls(text));
	EXPECT_EQ(text, "%include(\"self.i\")");
	// Only the second message is expected, because the earlier TakeLog already removed the first.
	EXPECT_EQ(env.TakeLog(), std::vector<std::string>{"error: Include cycle in shader code: 'self.i' -> 'self.i'"});
}

TEST_F(ShaderIncludes, NestingIsBounded) {
	// A chain of distinct files deeper than the bound.
	for (int i = 0; i <= qn::kMaxIncludeDepth; ++i)
		env.Put("f" + std::to_string(i) + ".i", "%include(\"f" + std::to_string(i + 1) + ".i\")");
	std::string text = "%include(\"f0.i\")";
	EXPECT_FALSE(qn::ExpandIncludeCalls(text));
	EXPECT_EQ(text, "%include(\"f0.i\")");
	const auto lines = env.TakeLog();
	ASSERT_EQ(lines.size(), 1u);
	// Only the start of the message is compared; rfind with position 0 is a prefix test.
	EXPECT_EQ(lines[0].rfind("error: Includes nested deeper than 16 files", 0), 0u) << lines[0];

	// Exactly at the bound it works.
	env.Put("f" + std::to_string(qn::kMaxIncludeDepth - 1) + ".i", "end");
	// With the bound at 16, f15.i now ends the chain, so f0.i to f15.i are exactly sixteen nested
	// files.
	text = "%include(\"f0.i\")";
	EXPECT_TRUE(qn::ExpandIncludeCalls(text));
	EXPECT_EQ(text, "end");
}

TEST_F(ShaderIncludes, ExpansionThatGrowsWithoutBoundStops) {
	// Each level includes the next one twice: 2^16 copies of a 1 KiB text at the bottom.
	env.Put("leaf.i", std::string(1024, 'x'));
	for (int i = 0; i < 16; ++i) {
		const std::string next = i == 15 ? "leaf.i" : "g" + std::to_string(i + 1) + ".i";
		env.Put("g" + std::to_string(i) + ".i", "%include(\"" + next + "\")%include(\"" + next + "\")");
	}
	std::string text = "%include(\"g0.i\")";
	EXPECT_FALSE(qn::ExpandIncludeCalls(text));
	EXPECT_EQ(text, "%include(\"g0.i\")");
	// One line is logged although each file makes two calls: the first refusal ends the whole
	// expansion, so the sibling calls add no messages.
	EXPECT_EQ(env.TakeLog().size(), 1u);
}

} // namespace
