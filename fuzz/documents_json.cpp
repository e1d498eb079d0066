// Loads arbitrary bytes as a JSON document and walks the whole tree.

#include "reflection/json_document.h"

#include "document_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	qn::JSONDocumentReader reader;
	if (reader.LoadFromString(std::string(reinterpret_cast<const char *>(data), size)))
		fuzzwalk::walk(reader);
	return 0;
}
