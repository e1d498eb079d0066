// Loads arbitrary bytes as a binary document and walks the whole tree.

#include "reflection/binary_document.h"

#include "document_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	qn::BinaryDocumentReader reader;
	if (reader.LoadFromMemory(data, size))
		fuzzwalk::walk(reader);
	return 0;
}
