// The material asset, its document in the three forms, the asset file functions and byte sizes.

#include "engine/assets/material.h"

#include "engine/assets/asset_files.h"
#include "engine/assets/geometry_reflection.h"
#include "reflection/serialization.h"
#include "tests/support/asset_environment.h"
#include "tests/support/document_round_trip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using qn::Material;
using qn::ShaderType;

Material::Value MakeValue(const std::string &name, ShaderType type) {
	Material::Value value;
	value.name = name;
	value.type = type;
	return value;
}

// One value of every type, with content.
Material EveryType() {
	Material m;
	m.shader = "surfaces/lit.isl";
	// Every name is new, so AddValue appends and values[t] has type t. The clearing at the end
	// relies on that for 0 and 13, and would hit the wrong values if the order of the types
	// changed.
	for (int t = 0; t < qn::kShaderTypeCount; ++t) {
		const auto type = static_cast<ShaderType>(t);
		Material::Value *value = m.AddValue("v" + std::to_string(t), type);
		// Quarters are exact both in a float and in six decimals, so a form that stores text loses
		// nothing.
		for (int i = 0; i < 16; ++i)
			value->data[i].f = 0.25f * static_cast<float>(i + t);
		// The first word is written again as an integer. For the unsigned type the same bits read
		// as a large number, which tests the upper half of its range.
		if (type == ShaderType::int_ || type == ShaderType::uint32_t_)
			value->data[0].i = -7 * t;
		// Mirror and Nearest differ from the defaults, Clamp and Linear, so a sampling lost on the
		// way shows up after reading.
		if (qn::IsTextureType(type)) {
			value->texture_path = "textures/t" + std::to_string(t) + ".png";
			value->config.SetWrapV(qn::TextureUV::Mirror);
			value->config.SetMagFilter(qn::TextureFilter::Nearest);
		}
	}
	// none and texExternal hold nothing their text can carry.
	for (int i = 0; i < 16; ++i) {
		m.values[0].data[i].f = 0;
		m.values[13].data[i].f = 0;
	}
	return m;
}

class MaterialTest : public testing::Test {
protected:
	qn::Type *MaterialType() { return env.registry.GetType("Material"); }
	qn_test::AssetEnvironment env;
};

TEST_F(MaterialTest, AddValueFindsByName) {
	Material m;
	Material::Value *a = m.AddValue("color", ShaderType::vec4);
	EXPECT_EQ(a->config.GetWrapU(), qn::TextureUV::Clamp);
	EXPECT_EQ(a->config.GetWrapW(), qn::TextureUV::Clamp);
	EXPECT_EQ(a->config.GetMinFilter(), qn::TextureFilter::Linear);
	EXPECT_EQ(a->config.GetMagFilter(), qn::TextureFilter::Linear);
	// The name is already there, so the existing value comes back and the type passed in is
	// ignored.
	Material::Value *again = m.AddValue("color", ShaderType::float_);
	EXPECT_EQ(m.values.size(), 1u);
	EXPECT_EQ(again->type, ShaderType::vec4);
	m.AddValue("colour", ShaderType::float_);
	EXPECT_EQ(m.values.size(), 2u);
}

TEST_F(MaterialTest, ValueEquality) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// Works on its own copy, so f, tex and ext stay unchanged and can serve as the base of several
	// rows.
	auto with = [](Material::Value v, auto change) {
		change(v);
		return v;
	};
	const Material::Value f = with(MakeValue("a", ShaderType::float_), [](auto &v) { v.data[0].f = 2.5f; });
	const Material::Value tex = with(MakeValue("t", ShaderType::tex2D), [](auto &v) { v.texture_path = "x.png"; });
	const Material::Value ext = with(MakeValue("e", ShaderType::texExternal), [](auto &v) { v.texture_path = "cam"; });
	// What counts depends on the type. A float compares as a number, which makes NaN unequal to
	// itself; a texture compares its path but not its sampling; a value of type none still
	// compares its name.
	const struct {
		Material::Value a, b;
		bool equal;
	} cases[] = {
		{MakeValue("n", ShaderType::none), MakeValue("n", ShaderType::none), true},
		{MakeValue("n", ShaderType::none), MakeValue("m", ShaderType::none), false},
		{ext, ext, true},
		{ext, with(ext, [](auto &v) { v.texture_path = "other"; }), false},
		{f, f, true},
		{f, with(f, [](auto &v) { v.data[1].f = 9; }), true}, // only the first word counts
		{f, with(f, [](auto &v) { v.type = ShaderType::vec2; }), false},
		{with(f, [&](auto &v) { v.data[0].f = nan; }), with(f, [&](auto &v) { v.data[0].f = nan; }), false},
		{tex, with(tex, [](auto &v) { v.config.SetWrapU(qn::TextureUV::Repeat); }), true},
		{tex, with(tex, [](auto &v) { v.texture_path = "y.png"; }), false},
		{with(MakeValue("i", ShaderType::int_), [](auto &v) { v.data[0].i = 3; }),
			with(MakeValue("i", ShaderType::int_), [](auto &v) { v.data[0].i = 4; }), false},
	};
	for (size_t i = 0; i < std::size(cases); ++i)
		EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << i;

	Material one, two;
	// The same values in another order are not equal: materials compare them position by position.
	one.values = {f, tex};
	two.values = {tex, f};
	EXPECT_FALSE(one == two);
	two.values = {f, tex};
	EXPECT_TRUE(one == two);
}

class MaterialDocument : public testing::TestWithParam<qn_test::Form> {
protected:
	qn::Type *MaterialType() { return env.registry.GetType("Material"); }
	// Writes the material in the form under test and hands back a reader on the result. The reader
	// stands outside the Material scope, so a test can either deserialize from it or step through
	// the scopes itself.
	std::unique_ptr<qn::DocumentReader> Write(const Material &m) {
		return qn_test::round_trip(GetParam().format, [&](qn::DocumentWriter &writer) {
			EXPECT_TRUE(qn::Serialize(writer, &m, MaterialType(), nullptr, ""));
		});
	}
	qn_test::AssetEnvironment env;
};

TEST_P(MaterialDocument, EveryValueTypeRoundTrips) {
	const Material m = EveryType();
	auto reader = Write(m);
	Material read;
	ASSERT_TRUE(qn::Deserialize(*reader, &read, MaterialType(), nullptr, ""));
	EXPECT_TRUE(read == m);
	// Equality leaves out the sampling, so it needs a comparison of its own.
	for (size_t i = 0; i < m.values.size(); ++i)
		EXPECT_EQ(read.values[i].config, m.values[i].config) << i;
	// Reading again appends.
	auto again = Write(m);
	// A caller who wants to replace a material's values has to start from an empty material: here
	// their number doubles.
	ASSERT_TRUE(qn::Deserialize(*again, &read, MaterialType(), nullptr, ""));
	EXPECT_EQ(read.values.size(), 2 * m.values.size());
}

TEST_P(MaterialDocument, EmptyMaterialAndTheStoredTexts) {
	auto reader = Write(Material());
	ASSERT_TRUE(reader->EnterScope("Material"));
	std::string shader;
	// An empty shader name is left out of the document, while the MaterialValues scope is written
	// even with nothing in it.
	EXPECT_FALSE(reader->ReadString("Shader", shader));
	ASSERT_EQ(reader->CountScopes(), 1u);
	ASSERT_TRUE(reader->EnterScope("MaterialValues"));
	EXPECT_EQ(reader->CountScopes(), 0u);

	Material m;
	Material::Value *value = m.AddValue("gloss", ShaderType::float_);
	value->data[0].f = 2.5f;
	Material::Value *tex = m.AddValue("albedo", ShaderType::tex2D);
	tex->texture_path = "a b.png";
	reader = Write(m);
	ASSERT_TRUE(reader->EnterScopePath("Material/MaterialValues/Value"));
	std::string name, type, text;
	EXPECT_TRUE(reader->ReadString("Name", name));
	EXPECT_TRUE(reader->ReadString("Type", type));
	EXPECT_TRUE(reader->ReadString("Value", text));
	EXPECT_EQ(name, "gloss");
	EXPECT_EQ(type, "float");
	// Floats are stored as text with six decimals.
	EXPECT_EQ(text, "2.500000");
	// A default sampling writes an empty scope.
	ASSERT_TRUE(reader->EnterScope("TextureUnitConfig"));
	EXPECT_FALSE(reader->EnterFirstChildScope());
	std::string wrap;
	EXPECT_FALSE(reader->ReadString("WrapU", wrap));
	// Returns to the first Value, because the next sibling is looked for from the scope the reader
	// is in.
	reader->ExitScope();
	ASSERT_TRUE(reader->EnterNextSiblingScope());
	EXPECT_TRUE(reader->ReadString("Value", text));
	EXPECT_EQ(text, "a b.png");
}

TEST_P(MaterialDocument, UnknownTypeNameKeepsTheValueEmpty) {
	auto reader = qn_test::round_trip(GetParam().format, [&](qn::DocumentWriter &w) {
		qn::DocumentScopeGuard material(w, "Material");
		qn::DocumentScopeGuard values(w, "MaterialValues");
		{
			// The guard closes its scope when the block ends, which makes the second Value a
			// sibling of the first and not its child. The guards after it stay open to the end of
			// the lambda and close in reverse order, so the sampling ends up inside the second
			// Value.
			qn::DocumentScopeGuard value(w, "Value");
			w.WriteString("Name", "x");
			// Type names are matched with their case: the stored name is float, so Float is
			// unknown. The value is kept with type none and its text, 2.5, does not reach the
			// data.
			w.WriteString("Type", "Float");
			w.WriteString("Value", "2.5");
		}
		qn::DocumentScopeGuard value(w, "Value");
		w.WriteString("Name", "y");
		w.WriteString("Type", "vec2");
		w.WriteString("Value", "vec2(1.5, -2)");
		qn::DocumentScopeGuard config(w, "TextureUnitConfig");
		w.WriteString("WrapU", "Repeat");
	});
	Material m;
	ASSERT_TRUE(qn::Deserialize(*reader, &m, MaterialType(), nullptr, ""));
	ASSERT_EQ(m.values.size(), 2u);
	EXPECT_EQ(m.values[0].type, ShaderType::none);
	EXPECT_EQ(m.values[0].data[0].f, 0.0f);
	EXPECT_EQ(m.values[1].data[0].f, 1.5f);
	EXPECT_EQ(m.values[1].data[1].f, -2.0f);
	EXPECT_EQ(m.values[1].config.GetWrapU(), qn::TextureUV::Repeat);
	// A sampling field missing from the document keeps its default.
	EXPECT_EQ(m.values[1].config.GetMinFilter(), qn::TextureFilter::Linear);
}

INSTANTIATE_TEST_SUITE_P(Forms, MaterialDocument, testing::ValuesIn(qn_test::kDocumentForms),
	[](const testing::TestParamInfo<qn_test::Form> &info) { return std::string(info.param.name); });

TEST_F(MaterialTest, SavingChoosesTheFormByExtension) {
	const Material m = EveryType();
	// The first byte tells the form: { for JSON, < for XML and N for the binary one, which starts
	// with NBIN. An extension that names no form, such as .unknown, gets the binary one.
	const struct {
		const char *path;
		char first;
	} cases[] = {{"m.mat", '{'}, {"m.bin", 'N'}, {"m.unknown", 'N'}, {"m.xml", '<'}};
	for (const auto &c : cases) {
		ASSERT_TRUE(qn::SaveMaterialToFile(c.path, m, qn::DocumentFormatUnknown, nullptr)) << c.path;
		const std::string bytes = env.Get(c.path);
		ASSERT_FALSE(bytes.empty()) << c.path;
		EXPECT_EQ(bytes[0], c.first) << c.path;
		Material read;
		ASSERT_TRUE(qn::LoadMaterial(read, c.path)) << c.path;
		EXPECT_EQ(read.name, c.path);
		// Loading names the material after its path, while m has no name. It is cleared so that
		// the comparison is about the content.
		read.name.clear();
		EXPECT_TRUE(read == m) << c.path;
	}
	EXPECT_FALSE(qn::SaveMaterial(nullptr, "n.mat", qn::DocumentFormatUnknown));
	EXPECT_FALSE(qn::LoadMaterial(*std::make_unique<Material>(), "missing.mat"));
}

TEST_F(MaterialTest, GeometryFilesAndText) {
	auto g = std::make_shared<qn::Geometry>();
	g->AllocateVertex(3);
	g->SetVertex(2, qn::Vector3(1, 2, 3));
	g->AllocatePolygon(1);
	g->SetPolygon(0, 3, 0);
	g->AllocatePolygonBinding();
	g->SetPolygonBinding(0, std::vector<uint32_t>{0, 1, 2});
	g->materials = {"m.mat"};
	ASSERT_TRUE(qn::SaveGeometry(g, "mesh.geo", qn::DocumentFormatUnknown));
	EXPECT_EQ(env.Get("mesh.geo").substr(0, 4), "NBIN");
	qn::Geometry read;
	ASSERT_TRUE(qn::LoadGeometry(read, "mesh.geo"));
	EXPECT_EQ(read.name, "mesh.geo");
	EXPECT_EQ(read.GetPolygonBinding(0), (std::vector<uint32_t>{0, 1, 2}));

	ASSERT_TRUE(qn::SaveGeometryToFile("mesh.json", *g, qn::DocumentFormatUnknown, nullptr));
	const std::string text = env.Get("mesh.json");
	qn::Geometry from_text;
	// The format passed in is not second-guessed: JSON text is refused as binary, and the geometry
	// stays empty.
	EXPECT_FALSE(qn::LoadGeometryFromString(text, &from_text, qn::DocumentFormatBinary, nullptr));
	EXPECT_TRUE(from_text.Vertex.empty());
	ASSERT_TRUE(qn::LoadGeometryFromString(text, &from_text, qn::DocumentFormatJSON, nullptr));
	EXPECT_EQ(from_text.GetVertex(2), qn::Vector3(1, 2, 3));
	EXPECT_FALSE(qn::LoadGeometryFromString("{not json", &from_text, qn::DocumentFormatJSON, nullptr));
	Material m;
	EXPECT_FALSE(qn::LoadMaterialFromString(text, &m, qn::DocumentFormatJSON, nullptr)); // no "Material"
}

TEST(FormatByteSize, UnitsAndDecimals) {
	// A unit is 1024 of the one before, with one decimal from KB up: 1536 / 1024 gives 1.5KB,
	// while 1023 is still bytes. MB is the largest unit, so the highest 32-bit value, just under
	// 4096 MB, is rounded to 4096.0MB.
	const struct {
		uint32_t bytes;
		const char *text;
	} cases[] = {{0, "0B"}, {512, "512B"}, {1023, "1023B"}, {1024, "1.0KB"}, {1536, "1.5KB"},
		{3145728, "3.0MB"}, {4294967295u, "4096.0MB"}};
	for (const auto &c : cases)
		EXPECT_EQ(qn::FormatByteSize(c.bytes), c.text) << c.bytes;
}

} // namespace
