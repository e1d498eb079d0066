// Every component kind the registry makes, and each value type, written as a new object in the
// three document forms and read back into another new object, which writes the same bytes: a
// field whose constructor value differs from its declared default must be written to survive.
// With QN_SCENE_COMPONENT_SEEDS naming a folder, the documents are also left there as the seeds
// of the scene_components fuzz target (scripts/make_scene_component_seeds).

#include "reflection/serialization.h"
#include "reflection/type_interfaces.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_document_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

// The folder of the memory file system where side files (decorator data) go.
const char *const kDependencies = "component_documents";

// The bytes of `object` of `type` in the form.
std::string Write(qn::DocumentFormat format, const void *object, qn::Type *type) {
	auto writer = qn_test::make_writer(format);
	qn::SerializationContext context;
	context.dependencies_path = kDependencies;
	EXPECT_TRUE(qn::Serialize(*writer, object, type, &context)) << type->name;
	return qn_test::to_bytes(*writer);
}

// Writes the seed "<name>.<form>": the fuzz target's form byte, then the document.
void LeaveSeed(const std::string &name, size_t form_index, const qn_test::Form &form, const std::string &bytes) {
	const char *folder = std::getenv("QN_SCENE_COMPONENT_SEEDS");
	if (!folder || !*folder)
		return;
	std::ofstream seed(std::string(folder) + "/" + name + "." + form.name, std::ios::binary);
	seed.put(char(form_index));
	seed << bytes;
	EXPECT_TRUE(seed.good()) << name;
}

// Writes a new object, reads the bytes into another new one and expects it to write them again.
void ExpectSameBytesBack(const std::string &name, qn::Type *type,
	const std::function<void(const std::function<void(void *)> &)> &with_new_object) {
	for (size_t f = 0; f < std::size(qn_test::kDocumentForms); ++f) {
		const qn_test::Form &form = qn_test::kDocumentForms[f];
		std::string first;
		with_new_object([&](void *object) { first = Write(form.format, object, type); });
		LeaveSeed(name, f, form, first);
		bool loaded = false;
		auto reader = qn_test::load(form.format, first, loaded);
		ASSERT_TRUE(loaded) << name << " " << form.name;
		with_new_object([&](void *object) {
			qn::DeserializationContext context;
			context.dependencies_path = kDependencies;
			qn::Deserialize(*reader, object, type, &context);
			EXPECT_EQ(Write(form.format, object, type), first) << name << " " << form.name;
		});
	}
}

TEST(SceneComponentDocuments, EveryKindAndValueTypeWritesWhatItReadsBack) {
	qn_test::SceneDocumentEnvironment environment;
	const auto kinds = environment.Kinds();
	EXPECT_FALSE(kinds.empty());
	for (const auto &kind : kinds) {
		ExpectSameBytesBack(kind.name, kind.type, [&](const std::function<void(void *)> &use) {
			std::shared_ptr<qn::Component> component = environment.Create(kind.name);
			ASSERT_TRUE(component) << kind.name;
			use(environment.Instance(*component, kind));
		});
	}
	// The value types are checked for presence and shape with the other types; here those
	// declared with a factory go through their documents. A script's parameter list is written
	// only as part of its script (the kinds above), whose VM it reads its values from.
	for (const char *name : qn_test::kSceneValueTypes) {
		qn::Type *type = environment.registry.FindType(name);
		if (!type || !type->factory || std::string(name) == "ScriptParamList")
			continue;
		ExpectSameBytesBack(name, type, [&](const std::function<void(void *)> &use) {
			void *value = type->factory->New();
			use(value);
			type->factory->Delete(value);
		});
	}
}

} // namespace
