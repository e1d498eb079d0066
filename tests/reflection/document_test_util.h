#pragma once

// Shared helpers of the document tests: the three forms behind one face, so that a test can run
// over all of them, and a model tree to write and compare.

#include "foundation/log.h"
#include "reflection/binary_document.h"
#include "reflection/json_document.h"
#include "reflection/xml_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace doctest {

struct Form {
	const char *name;
	qn::DocumentFormat format;
};

inline void PrintTo(const Form &form, std::ostream *os) { *os << form.name; }

inline const Form kForms[] = {
	{"NBIN", qn::DocumentFormatBinary},
	{"JSON", qn::DocumentFormatJSON},
	{"XML", qn::DocumentFormatXML},
};

inline std::unique_ptr<qn::DocumentWriter> make_writer(qn::DocumentFormat format) {
	switch (format) {
	case qn::DocumentFormatBinary: return std::make_unique<qn::BinaryDocumentWriter>();
	case qn::DocumentFormatJSON: return std::make_unique<qn::JSONDocumentWriter>();
	case qn::DocumentFormatXML: return std::make_unique<qn::XMLDocumentWriter>();
	default: return nullptr;
	}
}

// The bytes Save would write.
inline std::string to_bytes(qn::DocumentWriter &writer) {
	if (auto *w = dynamic_cast<qn::BinaryDocumentWriter *>(&writer)) {
		const std::vector<char> bytes = w->ToBytes();
		return std::string(bytes.begin(), bytes.end());
	}
	if (auto *w = dynamic_cast<qn::JSONDocumentWriter *>(&writer))
		return w->ToString();
	if (auto *w = dynamic_cast<qn::XMLDocumentWriter *>(&writer))
		return w->ToString();
	return {};
}

// A reader of the form loaded from bytes; `ok` tells whether the load succeeded.
inline std::unique_ptr<qn::DocumentReader> load(qn::DocumentFormat format, const std::string &bytes, bool &ok) {
	switch (format) {
	case qn::DocumentFormatBinary: {
		auto r = std::make_unique<qn::BinaryDocumentReader>();
		ok = r->LoadFromMemory(bytes.data(), bytes.size());
		return r;
	}
	case qn::DocumentFormatJSON: {
		auto r = std::make_unique<qn::JSONDocumentReader>();
		ok = r->LoadFromString(bytes);
		return r;
	}
	case qn::DocumentFormatXML: {
		auto r = std::make_unique<qn::XMLDocumentReader>();
		ok = r->LoadFromString(bytes);
		return r;
	}
	default: ok = false; return nullptr;
	}
}

// Writes with `fill` in the given form and loads the result back; fails the test on a failed load.
template <typename Fill>
std::unique_ptr<qn::DocumentReader> round_trip(qn::DocumentFormat format, Fill &&fill) {
	auto writer = make_writer(format);
	fill(*writer);
	bool ok = false;
	auto reader = load(format, to_bytes(*writer), ok);
	EXPECT_TRUE(ok);
	return reader;
}

// The log lines written to standard output while `action` runs.
template <typename Action>
std::string captured_log(Action &&action) {
	testing::internal::CaptureStdout();
	action();
	qn::flush_log();
	return testing::internal::GetCapturedStdout();
}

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
