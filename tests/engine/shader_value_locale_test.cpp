// Shader value text is the same under a locale with a decimal comma: material documents and
// shader sources written on one machine read back on any other.

#include "engine/assets/material.h"
#include "engine/shader/shader_types.h"
#include "reflection/json_document.h"
#include "reflection/serialization.h"
#include "tests/support/asset_environment.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Switches LC_NUMERIC to a German locale for its lifetime: the installed one, or one compiled
// with localedef into a temporary folder.
class CommaLocale {
public:
	CommaLocale() {
		if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
			return;
		char folder[] = "/tmp/qn_locale_XXXXXX";
		if (!mkdtemp(folder))
			return;
		path = folder;
		const std::string command = "localedef -i de_DE -f UTF-8 " + path + "/de_DE.UTF-8 >/dev/null 2>&1";
		if (std::system(command.c_str()) == -1)
			return;
		setenv("LOCPATH", path.c_str(), 1);
		std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
	}
	~CommaLocale() {
		std::setlocale(LC_NUMERIC, "C");
		unsetenv("LOCPATH");
		if (!path.empty())
			std::system(("rm -rf " + path).c_str());
	}
	// True when printf now writes a decimal comma.
	static bool Active() {
		char text[16];
		std::snprintf(text, sizeof(text), "%.1f", 2.5);
		return std::string(text) == "2,5";
	}

private:
	std::string path;
};

TEST(ShaderValueLocale, TextKeepsTheDecimalPointUnderACommaLocale) {
	qn_test::AssetEnvironment env;
	CommaLocale locale;
	if (!CommaLocale::Active())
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
	ASSERT_TRUE(qn::ReadFloatText(" +1.75e1x", number));
	EXPECT_EQ(number, 17.5f);

	// Through a material document.
	qn::Material m;
	m.AddValue("gloss", qn::ShaderType::float_)->data[0].f = 0.75f;
	qn::JSONDocumentWriter writer;
	qn::Type *type = env.registry.GetType("Material");
	ASSERT_TRUE(qn::Serialize(writer, &m, type, nullptr, ""));
	const std::string text = writer.ToString();
	EXPECT_NE(text.find("0.750000"), std::string::npos) << text;
	qn::JSONDocumentReader reader;
	ASSERT_TRUE(reader.LoadFromString(text));
	qn::Material back;
	ASSERT_TRUE(qn::Deserialize(reader, &back, type, nullptr, ""));
	EXPECT_TRUE(back == m);
}

} // namespace
