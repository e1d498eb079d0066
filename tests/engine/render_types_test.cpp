/*
 * Checks how the renderer and render system types are described in the type registry, and how
 * render resources travel through documents. A test fills its own registry with
 * declare_everything, finds a type by name and works through what that type carries: its factory,
 * its fields with their comparators, or its serializer. The serializer tests read shared pointers
 * out of a JSON document that holds paths. Such a read depends on the global render system, so one
 * test sets up a render cache and another runs with no render system at all.
 */
#include "engine/render/render_geometry.h"
#include "engine/render/render_types.h"
#include "engine/renderer/renderer_registry.h"
#include "reflection/json_document.h"
#include "tests/engine/render_cache_fixture.h"
#include "tests/support/document_round_trip.h"

#include <gtest/gtest.h>

using namespace qn_test;

namespace {

// Takes the registry as a parameter so that a test can fill a local one or the one its environment
// owns. Lookups compare Type pointers, so both sides of a comparison must come from the same
// registry.
void declare_everything(qn::TypeRegistry &types) {
	RegisterAssetTypes(types);
	qn::declare_renderer_types(&types);
	qn::declare_render_system_types(&types);
	qn::declare_render_data_serializers(&types);
}

// A JSON document holding the string values given.
std::unique_ptr<qn::DocumentReader> document(const std::vector<std::pair<std::string, std::string>> &strings) {
	// The lambda runs while round_trip has the writer open; the reader that comes back finds each
	// text under the name it was written with.
	return round_trip(qn::DocumentFormatJSON, [&](qn::DocumentWriter &w) {
		for (const auto &[name, text] : strings)
			w.WriteString(name, text);
	});
}

} // namespace

TEST(RenderTypes, EveryTypeIsRegisteredUnderItsNameAndItsNativeName) {
	qn::TypeRegistry types;
	declare_everything(types);
	// One row per type: factory tells whether the registry can make values of it, and pointee is
	// set just for the shared-pointer types, which get the extra checks below.
	const struct Case {
		const char *name;
		const char *native;
		bool factory;
		const char *pointee; // of a shared-pointer type
	} cases[] = {
		{"Renderable", "qn::Renderable", false, nullptr},
		{"RenderSystem", "qn::RenderSystem", false, nullptr},
		{"std::shared_ptr<RenderSystem>", "std::shared_ptr<qn::RenderSystem>", true, "RenderSystem"},
		{"RenderSystemAsync", "qn::RenderSystemAsync", false, nullptr},
		{"std::shared_ptr<RenderSystemAsync>", "std::shared_ptr<qn::RenderSystemAsync>", true, "RenderSystemAsync"},
		{"RenderPass", "qn::RenderPass", true, nullptr},
		{"SurfaceShader", "qn::SurfaceShader", false, nullptr},
		{"std::shared_ptr<RenderGeometry>", "std::shared_ptr<qn::RenderGeometry>", true, "RenderGeometry"},
		{"std::shared_ptr<RenderMaterial>", "std::shared_ptr<qn::RenderMaterial>", true, "RenderMaterial"},
		{"std::shared_ptr<SurfaceShader>", "std::shared_ptr<qn::SurfaceShader>", true, "SurfaceShader"},
		{"RenderMaterial", "qn::RenderMaterial", false, nullptr},
		{"sRenderMaterialVector", "sRenderMaterialVector", true, nullptr}, // no native name of its own
		{"RenderGeometry", "qn::RenderGeometry", false, nullptr},
	};
	for (const Case &c : cases) {
		qn::Type *type = types.FindType(c.name);
		ASSERT_TRUE(type) << c.name;
		EXPECT_EQ(type->native_name, c.native) << c.name;
		if (*c.native) {
			// Both names must lead to the same Type object, not to two equal descriptions.
			EXPECT_EQ(types.FindType(c.native), type) << c.native;
		}
		EXPECT_EQ(type->factory != nullptr, c.factory) << c.name;
		if (c.pointee) {
			ASSERT_TRUE(type->shared_ptr_accessor) << c.name;
			// The pointee is compared as a registry pointer, so the accessor must refer to the
			// type registered here under the plain name.
			EXPECT_EQ(type->shared_ptr_accessor->GetPointeeType(), types.FindType(c.pointee)) << c.name;
			// A shared_ptr has the same size whatever it points to in the usual standard
			// libraries, so the int version serves for all rows.
			EXPECT_EQ(type->size, int32_t(sizeof(std::shared_ptr<int>))) << c.name;
			// A new value is an empty pointer.
			void *value = type->factory->New();
			EXPECT_FALSE(type->shared_ptr_accessor->GetPointer(value)) << c.name;
			// New hands out an untyped pointer, so the value has to go back to the same factory,
			// which knows the type to destroy.
			type->factory->Delete(value);
		}
	}
	qn::Type *vector = types.FindType("sRenderMaterialVector");
	ASSERT_TRUE(vector->container_factory);
	EXPECT_EQ(vector->container_factory->element_type, types.FindType("std::shared_ptr<RenderMaterial>"));
}

TEST(RenderTypes, ANewRenderPassDrawsNothingAndACopySharesTheLight) {
	qn::TypeRegistry types;
	declare_everything(types);
	qn::TypeFactory &factory = *types.FindType("RenderPass")->factory;
	auto *pass = static_cast<qn::RenderPass *>(factory.New());
	EXPECT_EQ(pass->sequence, 4);
	EXPECT_EQ(pass->pass, 14);
	EXPECT_FALSE(pass->light);
	qn::RenderPass source{qn::RenderPass::Transparent, qn::RenderPass::FS_Constant, nullptr};
	// The destination comes first and the source second; the destination is an already constructed
	// pass that gets overwritten.
	factory.Copy(pass, &source);
	EXPECT_EQ(pass->sequence, qn::RenderPass::Transparent);
	EXPECT_EQ(pass->pass, qn::RenderPass::FS_Constant);
	factory.Delete(pass);
}

TEST(RenderTypes, GeometryAndMaterialFieldsWithTheirDefaults) {
	qn::TypeRegistry types;
	declare_everything(types);
	qn::Type *geometry = types.FindType("RenderGeometry");
	// A field with a default also has a comparator to test a value against it. Materials has
	// neither, so its row expects a null comparator.
	const struct Case {
		const char *field;
		const char *value_type;
		bool has_default;
	} cases[] = {
		{"LodProxy", "std::shared_ptr<RenderGeometry>", true},
		{"LodDistance", "Float", true},
		{"ShadowProxy", "std::shared_ptr<RenderGeometry>", true},
		{"Flag", "GeometryFlag", true},
		{"Materials", "sRenderMaterialVector", false},
	};
	for (const Case &c : cases) {
		qn::TypeField *field = geometry->FindField(c.field);
		ASSERT_TRUE(field) << c.field;
		EXPECT_EQ(field->value_type, types.FindType(c.value_type)) << c.field;
		EXPECT_EQ(field->comparator != nullptr, c.has_default) << c.field;
	}
	// Closes the table: a sixth field on the type fails here until it is given a row.
	ASSERT_EQ(geometry->fields.size(), 5u);

	// The fields read and write the members themselves.
	auto g = std::make_shared<qn::RenderGeometry>("g");
	auto proxy = std::make_shared<qn::RenderGeometry>("p");
	float distance = 100.f;
	geometry->FindField("LodDistance")->Set(g.get(), &distance);
	EXPECT_EQ(g->lod_distance, 100.f);
	// Set takes the address of a value of the field's own type, here the address of the shared
	// pointer and not of the geometry it holds.
	geometry->FindField("ShadowProxy")->Set(g.get(), &proxy);
	EXPECT_EQ(g->shadow_proxy, proxy);
	const qn::GeometryFlag flag = qn::GeometryFlag(2);
	geometry->FindField("Flag")->Set(g.get(), &flag);
	EXPECT_EQ(g->flag, 2u);

	// LodDistance 100 is the default; the pointer default is equal only to an empty pointer of
	// the very same type.
	qn::TypeField *lod = geometry->FindField("LodDistance");
	EXPECT_TRUE(lod->comparator->Equal(lod->GetValue(g.get()), lod->default_value));
	g->lod_distance = 99.f;
	EXPECT_FALSE(lod->comparator->Equal(lod->GetValue(g.get()), lod->default_value));
	qn::TypeField *shadow = geometry->FindField("ShadowProxy");
	// The proxy set above is still in place, so the value differs from the empty default until the
	// reset below.
	EXPECT_FALSE(shadow->comparator->Equal(shadow->GetValue(g.get()), shadow->default_value));
	g->shadow_proxy.reset();
	EXPECT_TRUE(shadow->comparator->Equal(shadow->GetValue(g.get()), shadow->default_value));
	// Both sides of the next comparison are empty pointers, so just the difference in type can
	// make it fail.
	const std::shared_ptr<qn::RenderMaterial> empty_material;
	EXPECT_FALSE(shadow->comparator->Equal(shadow->default_value,
		qn::TypeValue(types.FindType("std::shared_ptr<RenderMaterial>"), &empty_material)));

	qn::TypeField *shader = types.FindType("RenderMaterial")->FindField("Shader");
	ASSERT_TRUE(shader);
	EXPECT_EQ(shader->value_type, types.FindType("std::shared_ptr<SurfaceShader>"));
	EXPECT_TRUE(shader->comparator);
}

TEST(RenderTypes, ResourcesAreStoredAsTheirPathAndReadBackThroughTheCache) {
	RenderCacheEnvironment e;
	declare_everything(e.env.types);
	// The material names this surface shader, so both files are put in place before anything is
	// read.
	e.surface("@mem/s.isl", {});
	e.material_file("@mem/m.mat", "@mem/s.isl");
	qn::TypeSerializer &serializer = *e.env.types.FindType("std::shared_ptr<RenderMaterial>")->serializer;
	qn::TypeSerializer &geometry_serializer = *e.env.types.FindType("std::shared_ptr<RenderGeometry>")->serializer;
	EXPECT_EQ(serializer.GetStorageType(), e.env.types.FindType("String"));

	// Two values naming one path: one object.
	auto reader = document({{"a", "@mem/m.mat"}, {"b", "@mem/m.mat"}, {"none", "@mem/none.mat"}});
	// The third pointer starts out filled, so that the read of a path without a file can be seen
	// to empty it.
	std::shared_ptr<qn::RenderMaterial> a, b, none = std::make_shared<qn::RenderMaterial>("x");
	EXPECT_TRUE(serializer.Read(*reader, &a, nullptr, nullptr, "a"));
	EXPECT_TRUE(serializer.Read(*reader, &b, nullptr, nullptr, "b"));
	ASSERT_TRUE(a);
	EXPECT_EQ(a, b);
	// The serializer must hand out the object that the render system itself returns for the path,
	// not a private copy.
	EXPECT_EQ(a, e.rs().GetRenderMaterial("@mem/m.mat"));
	EXPECT_TRUE(serializer.Read(*reader, &none, nullptr, nullptr, "none")); // no such file: empty
	EXPECT_FALSE(none);

	// A missing value: a warning, false, the pointer as it was.
	LogCapture::get().take();
	EXPECT_FALSE(serializer.Read(*reader, &a, nullptr, nullptr, "missing"));
	// The failed read was given a alone, so b still shows what a held before.
	EXPECT_EQ(a, b);
	EXPECT_TRUE(contains(LogCapture::get().take(), "warn: Failed to load render resource 'missing'"));

	// Written as the name; an empty pointer as an empty text.
	auto writer = make_writer(qn::DocumentFormatJSON);
	const std::shared_ptr<qn::RenderGeometry> no_geometry;
	EXPECT_TRUE(serializer.Write(*writer, &a, nullptr, nullptr, "a"));
	EXPECT_TRUE(geometry_serializer.Write(*writer, &no_geometry, nullptr, nullptr, "g"));
	auto back = reopen(qn::DocumentFormatJSON, *writer);
	ASSERT_TRUE(back);
	// Starts with a text that neither value has, so a read that reports success without storing
	// anything is noticed. Before the second read it holds the material path, which does the same
	// for the empty text.
	std::string text = "unread";
	EXPECT_TRUE(back->ReadString("a", text));
	EXPECT_EQ(text, "@mem/m.mat");
	EXPECT_TRUE(back->ReadString("g", text));
	EXPECT_EQ(text, "");

	EXPECT_EQ(qn::LoadRenderMaterialByPath("@mem/m.mat"), a);
	EXPECT_FALSE(qn::LoadRenderGeometryByPath("@mem/none.geo"));
	// A null path gives an empty pointer, as a path without a file does.
	EXPECT_FALSE(qn::LoadRenderMaterialByPath(nullptr));
}

TEST(RenderTypes, WithoutARenderSystemAReadWarnsAndLeavesTheValue) {
	RendererEnvironment env;
	declare_everything(env.types);
	// The outcome below depends on this global being null, so the test stops here if an earlier
	// test left one behind.
	ASSERT_EQ(qn::g_render_system, nullptr);
	qn::TypeSerializer &serializer = *env.types.FindType("std::shared_ptr<RenderGeometry>")->serializer;
	auto reader = document({{"g", "@mem/g.geo"}});
	// A second reference to the object, to compare with after the read. Unlike a missing file,
	// which empties the pointer and returns true, a missing render system returns false and leaves
	// the pointer alone.
	auto kept = std::make_shared<qn::RenderGeometry>("kept");
	std::shared_ptr<qn::RenderGeometry> value = kept;
	EXPECT_FALSE(serializer.Read(*reader, &value, nullptr, nullptr, "g"));
	EXPECT_EQ(value, kept);
	EXPECT_FALSE(qn::LoadRenderMaterialByPath("@mem/m.mat"));
	// Taken once and kept, because both messages are looked up in the same captured lines.
	const std::vector<std::string> lines = LogCapture::get().take();
	EXPECT_TRUE(contains(lines, "warn: Failed to load render resource '@mem/g.geo': no render system"));
	EXPECT_TRUE(contains(lines, "warn: Failed to load render resource '@mem/m.mat': no render system"));
}
