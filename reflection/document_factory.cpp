/*
 * Picks the concrete reader or writer class for a document, settling an unknown form first. The
 * path serves only that choice, so the caller still has to call Load or Save.
 */
#include "reflection/document_factory.h"

#include "reflection/binary_document.h"
#include "reflection/json_document.h"
#include "reflection/xml_document.h"

namespace qn {

std::unique_ptr<DocumentReader> MakeDocumentReader(const std::string &path, DocumentFormat format) {
	// A given form is taken as it is, without touching the file.
	if (format == DocumentFormatUnknown)
		format = GetDocumentFormatFromFile(path);
	switch (format) {
	case DocumentFormatXML: return std::make_unique<XMLDocumentReader>();
	case DocumentFormatJSON: return std::make_unique<JSONDocumentReader>();
	case DocumentFormatBinary: return std::make_unique<BinaryDocumentReader>();
	default: return nullptr;
	}
}

std::unique_ptr<DocumentWriter> MakeDocumentWriter(const std::string &path, DocumentFormat format) {
	// Uses the path alone, since the file need not exist yet: "a.mat" gives a JSON writer, "a.dat"
	// null.
	if (format == DocumentFormatUnknown)
		format = GetDocumentFormatFromPath(path);
	switch (format) {
	case DocumentFormatXML: return std::make_unique<XMLDocumentWriter>();
	case DocumentFormatJSON: return std::make_unique<JSONDocumentWriter>();
	case DocumentFormatBinary: return std::make_unique<BinaryDocumentWriter>();
	default: return nullptr;
	}
}

} // namespace qn
