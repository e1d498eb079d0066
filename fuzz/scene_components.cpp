// Arbitrary bytes read as a scene document (the first byte picks binary, JSON or XML) with the
// generic reader into a new component of every kind the component registry makes and into a new
// value of each value type; render-resource fields resolve through a render system over the
// recording back-end and a memory file system. Whatever was read is written back in the three
// forms.

#include "fuzz/fuzz_assets.h"
#include "reflection/binary_document.h"
#include "reflection/json_document.h"
#include "reflection/serialization.h"
#include "reflection/type_interfaces.h"
#include "reflection/xml_document.h"
#include "tests/support/scene_document_environment.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

std::unique_ptr<qn::DocumentReader> Load(qn::DocumentFormat form, const uint8_t *data, size_t size) {
	bool loaded = false;
	std::unique_ptr<qn::DocumentReader> reader;
	if (form == qn::DocumentFormatBinary) {
		auto binary = std::make_unique<qn::BinaryDocumentReader>();
		loaded = binary->LoadFromMemory(data, size);
		reader = std::move(binary);
	} else if (form == qn::DocumentFormatJSON) {
		auto json = std::make_unique<qn::JSONDocumentReader>();
		loaded = json->LoadFromString(std::string(reinterpret_cast<const char *>(data), size));
		reader = std::move(json);
	} else {
		auto xml = std::make_unique<qn::XMLDocumentReader>();
		loaded = xml->LoadFromString(std::string(reinterpret_cast<const char *>(data), size));
		reader = std::move(xml);
	}
	return loaded ? std::move(reader) : nullptr;
}

void WriteBack(const void *object, qn::Type *type) {
	qn::BinaryDocumentWriter binary;
	qn::Serialize(binary, object, type);
	binary.ToBytes();
	qn::JSONDocumentWriter json;
	qn::Serialize(json, object, type);
	json.ToString();
	qn::XMLDocumentWriter xml;
	qn::Serialize(xml, object, type);
	xml.ToString();
}

qn_test::SceneDocumentEnvironment &Environment() {
	qn::set_log_level(0);
	static qn_test::SceneDocumentEnvironment environment;
	return environment;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static qn_test::SceneDocumentEnvironment &environment = Environment();
	static const std::vector<qn_test::SceneDocumentEnvironment::Kind> kinds = environment.Kinds();
	if (size < 1 || size > (1u << 16))
		return 0;
	const qn::DocumentFormat form = qn_fuzz::FormOf(data[0]);
	// Each object reads the document from its start.
	for (const auto &kind : kinds) {
		std::unique_ptr<qn::DocumentReader> reader = Load(form, data + 1, size - 1);
		if (!reader)
			return 0;
		std::shared_ptr<qn::Component> component = environment.Create(kind.name);
		if (!component)
			continue;
		void *object = environment.Instance(*component, kind);
		qn::DeserializationContext context;
		qn::Deserialize(*reader, object, kind.type, &context);
		WriteBack(object, kind.type);
	}
	for (const char *name : qn_test::kSceneValueTypes) {
		qn::Type *type = environment.registry.FindType(name);
		std::unique_ptr<qn::DocumentReader> reader = Load(form, data + 1, size - 1);
		if (!type || !type->factory || !reader)
			continue;
		void *value = type->factory->New();
		qn::DeserializationContext context;
		qn::Deserialize(*reader, value, type, &context);
		WriteBack(value, type);
		type->factory->Delete(value);
	}
	// Resources the fields named stay cached otherwise, input after input.
	environment.render_system.ClearCaches();
	return 0;
}
