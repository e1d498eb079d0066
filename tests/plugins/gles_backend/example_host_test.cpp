// The example host run as a program: it opens the OpenGL renderer without a display, writes its
// scene's components to quenor_scene_components.json and reads them back, draws its lit frame
// with the post-processes and writes quenor_frame.png, which matches the reference.

#include "tests/plugins/gles_backend/gl_test_support.h"

#include "reflection/detail/rapidjson.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(ExampleHost, DrawsAndWritesItsFrame) {
#ifndef QN_EXAMPLE_HOST
	GTEST_SKIP() << "the examples are not built";
#else
	const std::filesystem::path folder =
		std::filesystem::temp_directory_path() / ("quenor_host_test_" + std::to_string(getpid()));
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY '" + std::string(QN_EXAMPLE_HOST) +
		"' > host.log 2>&1";
	const int status = std::system(command.c_str());
	std::ifstream log_file(folder / "host.log");
	std::ostringstream log;
	log << log_file.rdbuf();
	if (log.str().find("renderer did not open") != std::string::npos && !qn_test::DisplayRequired()) {
		std::filesystem::remove_all(folder);
		GTEST_SKIP() << "no OpenGL here";
	}
	EXPECT_EQ(status, 0) << log.str();
	const std::string frame = (folder / "quenor_frame.png").string();
	EXPECT_NE(log.str().find("Frame written to " + frame), std::string::npos) << log.str();

	qn::Picture picture;
	int width = 0, height = 0, components = 0;
	stbi_uc *pixels = stbi_load(frame.c_str(), &width, &height, &components, 4);
	ASSERT_NE(pixels, nullptr) << log.str();
	picture = qn::Picture(uint16_t(width), uint16_t(height), qn::PictureFormat::RGBA32, pixels);
	stbi_image_free(pixels);
	EXPECT_TRUE(qn_test::MatchesGolden(picture, "quenor_frame", qn_test::kGoldenMax, qn_test::kGoldenMean));

	// Every post-process drew, and shut-down closed the renderer with nothing of it left held:
	// the host warns about neither, nor about anything else.
	for (const char *level : {") warn: ", ") error: "})
		EXPECT_EQ(log.str().find(level), std::string::npos) << log.str();

	// The components the frame was drawn with went through their document: each kind in a scope
	// of its own, in order, with the values the host gave that differ from the declared defaults.
	const std::string components_path = (folder / "quenor_scene_components.json").string();
	EXPECT_NE(log.str().find("Scene components written to " + components_path + " and read back"), std::string::npos)
		<< log.str();
	std::ifstream components_file(components_path);
	std::ostringstream text;
	text << components_file.rdbuf();
	rapidjson::Document document;
	document.Parse(text.str().c_str());
	ASSERT_TRUE(!document.HasParseError() && document.IsObject()) << text.str();
	std::vector<std::string> kinds;
	for (auto m = document.MemberBegin(); m != document.MemberEnd(); ++m)
		kinds.emplace_back(m->name.GetString());
	EXPECT_EQ(kinds, (std::vector<std::string>{"Camera", "Light", "Environment", "BloomPostProcess", "SharpenPostProcess"}))
		<< text.str();
	const auto number = [&](const char *kind, const char *name) {
		auto scope = document.FindMember(kind);
		if (scope == document.MemberEnd() || !scope->value.IsObject())
			return -1.0;
		auto value = scope->value.FindMember(name);
		return value != scope->value.MemberEnd() && value->value.IsNumber() ? value->value.GetDouble() : -1.0;
	};
	const auto string = [&](const char *kind, const char *name) {
		auto scope = document.FindMember(kind);
		if (scope == document.MemberEnd() || !scope->value.IsObject())
			return std::string();
		auto value = scope->value.FindMember(name);
		return value != scope->value.MemberEnd() && value->value.IsString() ? std::string(value->value.GetString())
																			 : std::string();
	};
	EXPECT_DOUBLE_EQ(number("Camera", "ZFar"), 50.0);
	EXPECT_EQ(string("Light", "Model"), "Spot");
	EXPECT_EQ(string("Light", "Shadow"), "ShadowMap");
	EXPECT_NEAR(number("Light", "Range"), 14.0, 1e-6);
	EXPECT_NEAR(number("BloomPostProcess", "Threshold"), 0.6, 1e-6);
	EXPECT_NEAR(number("SharpenPostProcess", "Strength"), 0.6, 1e-6);
	std::filesystem::remove_all(folder);
#endif
}

} // namespace
