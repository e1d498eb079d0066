// Loads arbitrary bytes as an XML document and walks the whole tree.

#include "reflection/xml_document.h"

#include "document_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	qn::XMLDocumentReader reader;
	if (reader.LoadFromString(std::string(reinterpret_cast<const char *>(data), size)))
		fuzzwalk::walk(reader);
	return 0;
}
