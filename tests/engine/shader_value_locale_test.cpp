// Shader value text is the same under a locale with a decimal comma: material documents and
// shader sources written on one machine read back on any other.

#include "engine/assets/material.h"
#include "engine/shader/shader_types.h"
#include "reflection/json_document.h"
#include "reflection/serialization.h"
#include "tests/support/asset_environment.h"
#include "tests/support/comma_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes shader values to text and reads them back while a locale with a decimal comma is in
// force, first directly and then through a JSON material document. Within a vector a comma already
// separates the components, so a number printed as "2,500000" could not be read back correctly.
// The values are exact in binary, which allows comparison without a tolerance.
TEST(ShaderValueLocale, TextKeepsTheDecimalPointUnderACommaLocale) {
	qn_test::AssetEnvironment env;
	qn_test::CommaLocale locale;
	// Without the locale the checks would pass even for code that depends on it, so the test is
	// skipped instead of reporting a hollow success.
	if (!qn_test::CommaLocale::Active())
		GTEST_SKIP() << "no German locale can be made here (localedef and the locales data are needed)";

	qn::ShaderSourceValue value;
	value.data[0].f = 2.5f;
	value.data[1].f = -0.125f;
	EXPECT_EQ(qn::ShaderValueToSource(value, qn::ShaderType::float_, true), "2.500000");
	EXPECT_EQ(qn::ShaderValueToSource(value, qn::ShaderType::vec2, true), "vec2(2.500000, -0.125000)");
	qn::ShaderSourceValue read;
	ASSERT_TRUE(qn::ShaderValueFromSource("vec2(2.500000, -0.125000)", read, qn::ShaderType::vec2, true));
	EXPECT_EQ(read.data[0].f, 2.5f);
	EXPECT_EQ(read.data[1].f, -0.125f);
	float number = 0;
	// Leading blanks, a plus sign and an exponent are accepted, and reading stops at the first
	// character that does not fit: 1.75 times 10 gives 17.5, and the "x" is left over.
	ASSERT_TRUE(qn::ReadFloatText(" +1.75e1x", number));
	EXPECT_EQ(number, 17.5f);

	// Through a material document.
	qn::Material m;
	m.AddValue("gloss", qn::ShaderType::float_)->data[0].f = 0.75f;
	qn::JSONDocumentWriter writer;
	qn::Type *type = env.registry.GetType("Material");
	ASSERT_TRUE(qn::Serialize(writer, &m, type, nullptr, ""));
	const std::string text = writer.ToString();
	// Looks at the stored text itself, since a writer and reader that both used the comma would
	// still agree with each other.
	EXPECT_NE(text.find("0.750000"), std::string::npos) << text;
	qn::JSONDocumentReader reader;
	ASSERT_TRUE(reader.LoadFromString(text));
	qn::Material back;
	ASSERT_TRUE(qn::Deserialize(reader, &back, type, nullptr, ""));
	EXPECT_TRUE(back == m);
}

} // namespace
