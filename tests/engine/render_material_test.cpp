/*
 * Checks how a render material is built from a material asset and a surface shader, when it counts
 * as ready, failed or done, and how it is copied, emptied and saved. The RenderMaterials tests
 * each set up their own environment, register surfaces under a path, and then create or load a
 * material whose asset names such a path. Passing false as the last argument of surface() leaves
 * the surface pending, so the test decides with SetReady when the material's values are built. The
 * final test works on the plain asset type and needs no environment.
 */
#include "engine/render/render_types.h"
#include "engine/renderer/texture.h"
#include "tests/engine/render_cache_fixture.h"

#include <gtest/gtest.h>

using namespace qn_test;
using qn::ShaderType;

namespace {

// A material asset naming `shader`, shared as the loaders hand it over.
std::shared_ptr<qn::Material> asset(const std::string &name, const std::string &shader) {
	auto m = std::make_shared<qn::Material>();
	m->name = name;
	m->shader = shader;
	return m;
}

} // namespace

TEST(RenderMaterials, AMaterialWithoutShaderPathBindsTheDefaultSurface) {
	RenderCacheEnvironment e;
	// Declares no values, so a material built on it ends up with an empty value list.
	auto surface = e.surface(qn::DefaultSurfacePath, {});
	auto material = e.rs().CreateRenderMaterial(asset("plain", ""));
	ASSERT_TRUE(material);
	EXPECT_EQ(material->surface_shader, surface);
	EXPECT_TRUE(material->IsReady());
	EXPECT_TRUE(material->values.empty());
	EXPECT_EQ(e.rs().GetRenderMaterial("plain"), material); // cached by the asset's name
	// This is a new asset object with the same name, yet the existing material comes back: the
	// name decides, not the asset pointer.
	EXPECT_EQ(e.rs().CreateRenderMaterial(asset("plain", "")), material);
}

TEST(RenderMaterials, ValuesFollowTheSurfaceNotTheAsset) {
	RenderCacheEnvironment e;
	// The default 3 for `c` differs from the 0 and 7 the asset gives it, so a default left in
	// either component would show.
	e.surface("@mem/s.isl", {{"b", ShaderType::float_, 0.25f}, {"c", ShaderType::vec2, 3.f}});
	auto m = asset("m", "@mem/s.isl");
	m->AddValue("a", ShaderType::float_)->data[0].f = 9.f; // undeclared: ignored
	m->AddValue("c", ShaderType::vec2)->data[1].f = 7.f;   // declared: taken from the asset
	auto material = e.rs().CreateRenderMaterial(m);
	ASSERT_TRUE(material->IsReady());
	ASSERT_EQ(material->values.size(), 2u);
	EXPECT_EQ(material->values[0].data[0].f, 0.25f); // b from the surface's default
	// The asset's value replaces the default as a whole. Component 0 was never written by the test
	// and reads 0; a merge of just the written component would leave the surface's 3 here.
	EXPECT_EQ(material->values[1].data[0].f, 0.f);   // c from the asset, word by word
	EXPECT_EQ(material->values[1].data[1].f, 7.f);

	EXPECT_EQ(material->GetValue("b"), &material->values[0]);
	EXPECT_EQ(material->GetValue("c"), &material->values[1]);
	// `a` exists in the asset, but a lookup sees just what the surface declares. The next check
	// shows that case matters, since `b` does exist.
	EXPECT_FALSE(material->GetValue("a"));
	EXPECT_FALSE(material->GetValue("B"));
}

TEST(RenderMaterials, AMissingSurfaceFailsTheMaterialWithAWarning) {
	RenderCacheEnvironment e;
	auto material = e.rs().CreateRenderMaterial(asset("m", "@mem/none.isl"));
	EXPECT_TRUE(material->IsFailed());
	// Failure counts as done, so a wait on IsDone ends for a material that can never become ready.
	EXPECT_TRUE(material->IsDone());
	EXPECT_FALSE(material->surface_shader);
	EXPECT_FALSE(material->GetValue("anything"));
	EXPECT_TRUE(contains(LogCapture::get().take(),
		"warn: Failed to load surface shader '@mem/none.isl' for material 'm'"));
}

TEST(RenderMaterials, DoneOnlyOnceTheSurfaceAndEveryTextureAre) {
	RenderCacheEnvironment e;
	auto surface = e.surface("@mem/s.isl", {{"t", ShaderType::tex2D}}, false);
	auto material = e.rs().CreateRenderMaterial(asset("m", "@mem/s.isl"));
	EXPECT_FALSE(material->IsDone()); // pending while its surface is
	surface->SetReady();
	ASSERT_TRUE(material->IsReady());
	EXPECT_TRUE(material->IsDone()); // no texture named: nothing to wait for

	auto texture = std::make_shared<RecordingTexture>("t.png");
	// Put in place after the material was ready. IsDone turns false again, so it looks at the
	// textures on each call instead of remembering an earlier answer.
	material->values[0].texture = texture;
	EXPECT_FALSE(material->IsDone());
	texture->SetFailed(); // a texture that failed is done too
	EXPECT_TRUE(material->IsDone());
}

TEST(RenderMaterials, DroppedWhileItsSurfaceCompilesNothingIsWrittenIntoIt) {
	RenderCacheEnvironment e;
	auto surface = e.surface("@mem/s.isl", {{"b", ShaderType::float_, 1.f}}, false);
	auto kept = e.rs().CreateRenderMaterial(asset("kept", "@mem/s.isl"), false);
	// The weak pointer expires at the reset, so with false as the last argument neither the render
	// system nor the pending surface owns the material.
	auto dropped = e.rs().CreateRenderMaterial(asset("dropped", "@mem/s.isl"), false);
	std::weak_ptr<qn::RenderMaterial> watch = dropped;
	dropped.reset();
	EXPECT_TRUE(watch.expired()); // the surface's callback does not keep it alive
	surface->SetReady();          // would write into the freed material
	// Both materials waited on the same surface, so the dropped one must not stop the living one
	// from being built.
	EXPECT_TRUE(kept->IsReady());
	EXPECT_EQ(kept->values.size(), 1u);
}

TEST(RenderMaterials, TheShaderPropertySwapsTheSurfaceAndRebuildsWhenItIsDone) {
	RenderCacheEnvironment e;
	// The registrations come first because the property is looked up by type name and field name.
	qn_test::RegisterAssetTypes(e.env.types);
	qn::declare_renderer_types(&e.env.types);
	qn::declare_render_system_types(&e.env.types);
	qn::TypeField *shader = e.env.types.GetType("RenderMaterial")->FindField("Shader");
	ASSERT_TRUE(shader);

	auto surface = e.surface("@mem/s.isl", {{"b", ShaderType::float_, 1.f}});
	auto m = asset("m", "@mem/s.isl");
	m->AddValue("b", ShaderType::float_)->data[0].f = 4.f;
	auto material = e.rs().CreateRenderMaterial(m);
	ASSERT_EQ(material->values.size(), 1u);

	std::shared_ptr<qn::SurfaceShader> read;
	// Get and Set both receive the address of the shared_ptr, not of the surface it points to.
	shader->Get(material.get(), &read);
	EXPECT_EQ(read, surface);

	// The same surface again: the values stay (the asset's 4, not the default 1).
	shader->Set(material.get(), &surface);
	EXPECT_TRUE(material->IsReady());
	ASSERT_EQ(material->values.size(), 1u);
	EXPECT_EQ(material->values[0].data[0].f, 4.f);

	// Another surface: rebuilt from its defaults once it is done, not before.
	auto other = e.surface("@mem/t.isl", {{"x", ShaderType::float_, 2.f}, {"y", ShaderType::float_, 3.f}}, false);
	shader->Set(material.get(), &other);
	// Still the single `b` of the earlier surface. After SetReady the list is x = 2, y = 3, so
	// index 1 reads 3.
	EXPECT_EQ(material->values.size(), 1u);
	other->SetReady();
	ASSERT_EQ(material->values.size(), 2u);
	EXPECT_EQ(material->values[1].data[0].f, 3.f);

	const std::shared_ptr<qn::SurfaceShader> none;
	// With an empty pointer there is no surface left to wait for, so the material fails instead of
	// staying pending.
	shader->Set(material.get(), &none);
	EXPECT_TRUE(material->IsFailed());
}

TEST(RenderMaterials, FreeEmptiesAndCloneSharesSurfaceAndTextures) {
	RenderCacheEnvironment e;
	auto surface = e.surface("@mem/s.isl", {{"t", ShaderType::tex2D}, {"b", ShaderType::float_, 1.f}});
	auto material = e.rs().CreateRenderMaterial(asset("m", "@mem/s.isl"));
	material->values[0].texture = std::make_shared<RecordingTexture>("t.png");

	auto copy = material->Clone();
	EXPECT_NE(copy, material);
	EXPECT_EQ(copy->name, "m");
	EXPECT_TRUE(copy->IsReady());
	EXPECT_EQ(copy->surface_shader, surface);
	ASSERT_EQ(copy->values.size(), 2u);
	EXPECT_EQ(copy->values[0].texture, material->values[0].texture);
	// The name is copied but the id is not, so the id tells the two apart where the name cannot.
	EXPECT_NE(copy->id, material->id);

	material->Free();
	// A freed material is neither ready nor failed; either of those would make IsDone true.
	EXPECT_FALSE(material->IsDone());
	EXPECT_FALSE(material->surface_shader);
	EXPECT_TRUE(material->values.empty());
	EXPECT_TRUE(copy->IsReady()); // the copy is its own
}

TEST(RenderMaterials, SavingWritesTheSurfaceTexturesNamesAndKeepsUndeclaredValues) {
	RenderCacheEnvironment e;
	e.surface(qn::DefaultSurfacePath, {});
	e.surface("@mem/s.isl", {{"t", ShaderType::tex2D}, {"gain", ShaderType::float_, 1.f}});

	// No shader path: the default surface is what is written.
	e.material_file("@mem/plain.mat", "");
	auto plain = e.rs().LoadMaterial("@mem/plain.mat");
	// Loading runs on the environment's tasks, so wait() has to come before the material is read
	// or saved.
	e.env.wait();
	ASSERT_TRUE(qn::SaveRenderMaterial(*plain, "@mem/plain_out.mat"));
	qn::Material read;
	ASSERT_TRUE(qn::LoadMaterialFromFile("@mem/plain_out.mat", &read, qn::DocumentFormatUnknown, nullptr));
	EXPECT_EQ(read.shader, qn::DefaultSurfacePath);

	e.material_file("@mem/m.mat", "@mem/s.isl", {{"extra", 6.f}, {"gain", 2.f}});
	auto material = e.rs().LoadMaterial("@mem/m.mat");
	e.env.wait();
	ASSERT_TRUE(material->IsReady());
	// Values stand in the order the surface declares them: `t` at 0, `gain` at 1. The file's gain
	// of 2 is changed to 3, so finding 3 in the output shows that the live value is written.
	// `extra` has no slot here and must come from the asset.
	material->values[0].texture = std::make_shared<RecordingTexture>("@mem/stone.png");
	material->values[1].data[0].f = 3.f;
	ASSERT_TRUE(qn::SaveRenderMaterial(*material, "@mem/out.mat"));

	qn::Material out;
	ASSERT_TRUE(qn::LoadMaterialFromFile("@mem/out.mat", &out, qn::DocumentFormatUnknown, nullptr));
	EXPECT_EQ(out.shader, "@mem/s.isl");
	ASSERT_TRUE(out.GetValue("t"));
	EXPECT_EQ(out.GetValue("t")->type, ShaderType::tex2D);
	EXPECT_EQ(out.GetValue("t")->texture_path, "@mem/stone.png");
	ASSERT_TRUE(out.GetValue("gain"));
	EXPECT_EQ(out.GetValue("gain")->data[0].f, 3.f);
	ASSERT_TRUE(out.GetValue("extra"));
	EXPECT_EQ(out.GetValue("extra")->data[0].f, 6.f);
}

TEST(MaterialAsset, GetValueFindsTheFirstValueOfExactlyThatName) {
	qn::Material m;
	m.AddValue("a", ShaderType::float_)->data[0].f = 1.f;
	qn::Material::Value second;
	second.name = "a";
	// Pushed straight into the list to get a real duplicate. The order is then a, a, ab, which is
	// why `ab` is expected at index 2.
	m.values.push_back(second); // a duplicate read from a document
	m.AddValue("ab", ShaderType::int_);
	ASSERT_TRUE(m.GetValue("a"));
	EXPECT_EQ(m.GetValue("a"), &m.values[0]);
	EXPECT_EQ(m.GetValue("ab"), &m.values[2]);
	EXPECT_FALSE(m.GetValue("A"));
	EXPECT_FALSE(m.GetValue(""));
	const qn::Material &c = m;
	EXPECT_EQ(c.GetValue("ab"), &m.values[2]);
}
