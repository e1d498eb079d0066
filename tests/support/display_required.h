#pragma once

// Tests that need an X display or a GL context skip without one, unless QN_REQUIRE_DISPLAY=1
// (set in CI) asks for a failure instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace qn_test {

inline bool DisplayRequired() {
	const char *value = std::getenv("QN_REQUIRE_DISPLAY");
	return value && std::strcmp(value, "1") == 0;
}

} // namespace qn_test

// Ends the test for a missing display or context: a failure when one is required, else a skip.
#define QN_SKIP_OR_FAIL(why)                  \
	do {                                      \
		if (qn_test::DisplayRequired())       \
			FAIL() << (why);                  \
		GTEST_SKIP() << (why);                \
	} while (0)
