/*
 * Checks that texture and shader pointers held in a reflected record are written to documents as
 * path strings and come back as loaded resources. The fixture declares the renderer types,
 * installs their serializers and describes a two-field record, and round_trip writes one such
 * record and reads the bytes into another. Reading goes through the environment's renderer, so
 * whether it is open and what its caches hold decide what a path turns into. The parameterised
 * tests repeat this for each entry of doctest::kForms.
 */
#include "engine/renderer/renderer_types.h"
#include "reflection/declare.h"
#include "reflection/serialization.h"
#include "tests/engine/renderer_test_util.h"
#include "tests/reflection/document_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A component-like record with a texture field and a shader field.
struct Material {
	std::shared_ptr<qn::Texture> albedo;
	std::shared_ptr<qn::GpuShader> program;
};

} // namespace

QN_TYPE_NAME(Material, "TestMaterial")

namespace {

using qn_test::RendererEnvironment;

// The environment starts no workers here, so a posted task runs at once on the calling thread.
class RendererTypes : public ::testing::Test {
protected:
	void SetUp() override {
		qn::declare_renderer_types(&env.types);
		qn::RegisterRendererSerializers(&env.types);
		material = env.types.DeclareType<Material>();
		material->AddField("albedo", new qn::ClassField<Material, std::shared_ptr<qn::Texture>>(QN_FIELD_OFFSET(Material, albedo)));
		material->AddField("program",
			new qn::ClassField<Material, std::shared_ptr<qn::GpuShader>>(QN_FIELD_OFFSET(Material, program)));
	}

	// Writes `written` in the form and reads it back into `read`.
	bool round_trip(qn::DocumentFormat format, const Material &written, Material &read, std::string *text = nullptr) {
		auto writer = doctest::make_writer(format);
		EXPECT_TRUE(qn::Serialize(*writer, &written, material));
		const std::string bytes = doctest::to_bytes(*writer);
		if (text)
			*text = bytes;
		bool ok = false;
		auto reader = doctest::load(format, bytes, ok);
		// Writing and parsing problems are recorded as test failures here. Only the result of
		// Deserialize is returned, so a caller may ignore it when the read is expected to leave a
		// field alone.
		EXPECT_TRUE(ok);
		return qn::Deserialize(*reader, &read, material);
	}

	RendererEnvironment env;
	qn::Type *material = nullptr;
};

TEST_F(RendererTypes, TypesAreDeclaredUnderBothNames) {
	const std::pair<const char *, const char *> names[] = {{"Renderer", "qn::Renderer"},
		{"std::shared_ptr<Renderer>", "std::shared_ptr<qn::Renderer>"}, {"RenderTarget", "qn::RenderTarget"},
		{"std::shared_ptr<RenderTarget>", "std::shared_ptr<qn::RenderTarget>"}, {"GpuBuffer", "qn::GpuBuffer"},
		{"std::shared_ptr<Texture>", "std::shared_ptr<qn::Texture>"},
		{"std::shared_ptr<GpuShader>", "std::shared_ptr<qn::GpuShader>"}, {"Texture", "qn::Texture"},
		{"GpuShader", "qn::GpuShader"}};
	for (const auto &[name, native] : names) {
		qn::Type *type = env.types.FindType(name);
		ASSERT_NE(type, nullptr) << name;
		EXPECT_EQ(type->native_name, native);
		EXPECT_EQ(env.types.FindType(native), type) << native;
	}
	// GpuBuffer is declared only as a plain type, so there is no pointer type for a field to use.
	EXPECT_EQ(env.types.FindType("std::shared_ptr<GpuBuffer>"), nullptr);

	qn::Type *shared_texture = env.types.FindType("std::shared_ptr<Texture>");
	ASSERT_TRUE(shared_texture->shared_ptr_accessor);
	EXPECT_EQ(shared_texture->shared_ptr_accessor->GetPointeeType(), env.types.FindType("Texture"));
	// The storage type is what puts a path string, not the object, into the document.
	EXPECT_EQ(shared_texture->serializer->GetStorageType(), env.types.FindType("String"));
	EXPECT_FALSE(env.types.FindType("Texture")->factory) << "no instance of the plain types is made";

	// The factory copies the pointer: the use count grows.
	const auto texture = env.renderer->NewTexture("t");
	// The value holds its own shared pointer, so the count goes from 1 to 2, and Clear has to
	// release it to get back to 1.
	qn::TypeValue copy(shared_texture, &texture);
	EXPECT_EQ(texture.use_count(), 2);
	EXPECT_EQ(shared_texture->shared_ptr_accessor->GetPointer(copy.data), texture.get());
	copy.Clear();
	EXPECT_EQ(texture.use_count(), 1);

	// Registering again replaces the serializers.
	qn::TypeSerializer *before = shared_texture->serializer.get();
	qn::RegisterRendererSerializers(&env.types);
	EXPECT_NE(shared_texture->serializer.get(), before);
}

class RendererTypeForms : public RendererTypes, public ::testing::WithParamInterface<doctest::Form> {};

TEST_P(RendererTypeForms, TextureAndShaderFieldsAreStoredAsTheirPath) {
	ASSERT_TRUE(env.renderer->Open());
	const std::string texture_path = env.write_png("noise.png", 4, 4);
	const std::string shader_path = env.write_file("lit.isl", "shader text");
	Material written;
	written.albedo = env.renderer->LoadTexture(texture_path, true);
	written.program = env.renderer->LoadShader(shader_path, true);
	ASSERT_TRUE(written.albedo && written.program);
	env.wait();

	Material read;
	std::string text;
	ASSERT_TRUE(round_trip(GetParam().format, written, read, &text));
	EXPECT_NE(text.find(texture_path), std::string::npos) << "the path is stored as text";
	// Still cached: reading answers the same objects.
	EXPECT_EQ(read.albedo, written.albedo);
	EXPECT_EQ(read.program, written.program);

	// Once nothing holds the texture, reading the same document loads the path again.
	const std::weak_ptr<qn::Texture> old = written.albedo;
	// Three owners have to let go before the texture can expire: both records and the renderer's
	// cache. If one were left, the read below would find the old object and prove nothing about
	// loading.
	written.albedo.reset();
	read.albedo.reset();
	env.renderer->ClearCaches();
	env.wait();
	ASSERT_TRUE(old.expired());
	bool ok = false;
	auto reader = doctest::load(GetParam().format, text, ok);
	ASSERT_TRUE(ok);
	Material again;
	ASSERT_TRUE(qn::Deserialize(*reader, &again, material));
	ASSERT_TRUE(again.albedo);
	EXPECT_EQ(again.albedo->name, texture_path);
	env.wait();
	EXPECT_TRUE(again.albedo->IsReady());
}

TEST_P(RendererTypeForms, EmptyFieldsStayEmptyAndReadsNeedAnOpenRenderer) {
	ASSERT_TRUE(env.renderer->Open());
	Material read;
	// The field starts filled so that the test can tell an empty string clearing it from a read
	// that skips it.
	read.albedo = env.renderer->NewTexture("replaced by the document");
	ASSERT_TRUE(round_trip(GetParam().format, Material(), read));
	EXPECT_FALSE(read.albedo) << "an empty string names no file";
	EXPECT_FALSE(read.program);

	// Without an open renderer nothing can load the path: the field keeps its value.
	const std::string path = env.write_png("kept.png", 2, 2);
	Material written;
	written.albedo = env.renderer->LoadTexture(path, true);
	// The texture was loaded before this, and the record still owns it, so the document holds a
	// real path and only the read meets a closed renderer.
	env.renderer->Close();
	Material untouched;
	auto marker = env.renderer->NewTexture("marker");
	untouched.albedo = marker;
	round_trip(GetParam().format, written, untouched);
	EXPECT_EQ(untouched.albedo, marker);
}

TEST_P(RendererTypeForms, DocumentPathsOnlyReachFilesThroughTheEngineFileSystem) {
	ASSERT_TRUE(env.renderer->Open());
	// A file that exists for the operating system but is mounted nowhere in the engine.
	Material written;
	// NewTexture gives the texture this name without loading a file, so the document carries the
	// path although the engine never opened it.
	written.albedo = env.renderer->NewTexture("/etc/hostname");
	Material read;
	// The read as a whole still succeeds: a path that cannot be loaded gives an empty field, not a
	// failed document.
	ASSERT_TRUE(round_trip(GetParam().format, written, read));
	env.wait();
	EXPECT_FALSE(read.albedo);
	EXPECT_EQ(env.renderer->CountCalls("LoadNativeTexture"), 0u);
}

INSTANTIATE_TEST_SUITE_P(All, RendererTypeForms, ::testing::ValuesIn(doctest::kForms),
	[](const auto &info) { return std::string(info.param.name); });

} // namespace
