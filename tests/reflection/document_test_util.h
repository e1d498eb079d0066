#pragma once

// Shared helpers of the document tests: the three forms (from the test support) and small
// comparisons.

#include "tests/support/document_round_trip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace doctest {

using qn_test::Form;
using qn_test::load;
using qn_test::make_writer;
using qn_test::round_trip;
using qn_test::to_bytes;
inline constexpr const auto &kForms = qn_test::kDocumentForms;

inline size_t count_occurrences(const std::string &text, const std::string &what) {
	size_t count = 0;
	for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
		++count;
	return count;
}

inline uint32_t float_bits(float f) {
	uint32_t bits;
	std::memcpy(&bits, &f, 4);
	return bits;
}

} // namespace doctest
