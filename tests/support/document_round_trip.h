#pragma once

// The three document forms behind one face, so that a test can run over all of them: a writer of
// each, the bytes it would save, a reader loaded from them, and the round trip of both.

#include "reflection/binary_document.h"
#include "reflection/json_document.h"
#include "reflection/xml_document.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qn_test {

struct Form {
	const char *name;
	qn::DocumentFormat format;
};

inline void PrintTo(const Form &form, std::ostream *os) { *os << form.name; }

inline const Form kDocumentForms[] = {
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

// A reader over what the writer made; null when it does not load.
inline std::unique_ptr<qn::DocumentReader> reopen(qn::DocumentFormat format, qn::DocumentWriter &writer) {
	bool ok = false;
	auto reader = load(format, to_bytes(writer), ok);
	return ok ? std::move(reader) : nullptr;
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

} // namespace qn_test
