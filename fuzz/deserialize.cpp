// Arbitrary bytes loaded as a binary, JSON and XML document, each read into the reflected
// sample class (every math type, a nested class, sequences, a byte buffer).

#include "tests/reflection/math_sample.h"

#include "reflection/binary_document.h"
#include "reflection/json_document.h"
#include "reflection/xml_document.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

struct Setup {
	Setup() {
		qn::g_type_registry = &registry;
		type = qn_test::DeclareMathSample(registry);
	}
	qn::TypeRegistry registry;
	qn::Type *type = nullptr;
};

void ReadInto(qn::DocumentReader &reader, qn::Type *type) {
	qn_test::MathSample sample;
	qn::DeserializationContext context;
	qn::Deserialize(reader, &sample, type, &context);
	// A second read over the same reader starts where the first one left it.
	qn::Deserialize(reader, &sample, type, &context);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static Setup setup;
	{
		qn::BinaryDocumentReader reader;
		if (reader.LoadFromMemory(data, size))
			ReadInto(reader, setup.type);
	}
	const std::string text(reinterpret_cast<const char *>(data), size);
	{
		qn::JSONDocumentReader reader;
		if (reader.LoadFromString(text))
			ReadInto(reader, setup.type);
	}
	{
		qn::XMLDocumentReader reader;
		if (reader.LoadFromString(text))
			ReadInto(reader, setup.type);
	}
	return 0;
}
