// The example host run as a program: it opens the OpenGL renderer (headless, or with a window on
// an X display), loads its scene document from its data folder, plays the document's take for a
// fixed number of fixed-step frames with the frame number in an overlay and the debugger's scene
// windows over it, writes the scene's components to quenor_scene_components.json and reads them
// back, and writes the last frame to quenor_frame.png, which matches the reference on every run
// and with or without a window.

#include "tests/plugins/gles_backend/gl_test_support.h"

#include "reflection/detail/rapidjson.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

#ifdef QN_EXAMPLE_HOST

// One run of the host in a folder of its own: its log, exit status and the files it wrote.
struct HostRun {
	std::filesystem::path folder;
	std::string log;
	int status = -1;
	bool no_gl = false;

	std::filesystem::path File(const char *name) const { return folder / name; }
	~HostRun() {
		if (!folder.empty())
			std::filesystem::remove_all(folder);
	}
};

// Runs the host headless (DISPLAY unset) or on the display the test has.
void RunHost(HostRun &run, bool with_display) {
	run.folder = std::filesystem::temp_directory_path() /
		("quenor_host_test_" + std::to_string(getpid()) + (with_display ? "_window" : "_headless"));
	std::filesystem::remove_all(run.folder);
	std::filesystem::create_directories(run.folder);
	const std::string command = "cd '" + run.folder.string() + "' && " + (with_display ? "" : "env -u DISPLAY ") +
		"'" + std::string(QN_EXAMPLE_HOST) + "' > host.log 2>&1";
	run.status = std::system(command.c_str());
	std::ifstream log_file(run.folder / "host.log");
	std::ostringstream log;
	log << log_file.rdbuf();
	run.log = log.str();
	run.no_gl = run.log.find("renderer did not open") != std::string::npos;
}

// The frame the run wrote, as an RGBA picture (empty when there is none).
qn::Picture WrittenFrame(const HostRun &run) {
	int width = 0, height = 0, components = 0;
	stbi_uc *pixels = stbi_load(run.File("quenor_frame.png").string().c_str(), &width, &height, &components, 4);
	if (!pixels)
		return {};
	qn::Picture picture(uint16_t(width), uint16_t(height), qn::PictureFormat::RGBA32, pixels);
	stbi_image_free(pixels);
	return picture;
}

// What every successful run shows: the document loaded, the take played, the frame written and
// matching the reference, and nothing warned about (every post-process drew, shut-down closed
// the renderer with nothing of it left held).
void ExpectPlayedAndWritten(const HostRun &run) {
	EXPECT_EQ(run.status, 0) << run.log;
	const char *in_order[] = {
		") Loading scene @host/scene.json\n",
		") Scene @host/scene.json load OK\n",
		") Scene components written to ",
		") Played 30 frames of take show at 16666667 ns each\n",
		") Frame written to ",
	};
	size_t at = 0;
	for (const char *line : in_order) {
		const size_t found = run.log.find(line, at);
		EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << run.log;
		if (found != std::string::npos)
			at = found;
	}
	EXPECT_NE(run.log.find("Frame written to " + run.File("quenor_frame.png").string() + "\n"), std::string::npos)
		<< run.log;
	for (const char *level : {") warn: ", ") error: "})
		EXPECT_EQ(run.log.find(level), std::string::npos) << run.log;

	const qn::Picture picture = WrittenFrame(run);
	ASSERT_EQ(picture.GetWidth(), 880) << run.log;
	ASSERT_EQ(picture.GetHeight(), 400) << run.log;
	EXPECT_TRUE(qn_test::MatchesGolden(picture, "quenor_frame", qn_test::kGoldenMax, qn_test::kGoldenMean));
	// The host reads no window places from the working folder and leaves none there.
	EXPECT_FALSE(std::filesystem::exists(run.File("imgui.ini")));
}

#endif

TEST(ExampleHost, PlaysItsSceneDocumentAndWritesTheLastFrame) {
#ifndef QN_EXAMPLE_HOST
	GTEST_SKIP() << "the examples are not built";
#else
	HostRun run;
	RunHost(run, false);
	if (run.no_gl && !qn_test::DisplayRequired())
		GTEST_SKIP() << "no OpenGL here";
	ExpectPlayedAndWritten(run);
	EXPECT_EQ(run.log.find("Frames shown in a window"), std::string::npos) << run.log;

	// The components the frames were drawn with went through their document: the camera's, the
	// light's and the scene's, each kind in a scope of its own, in order, with the document's
	// values that differ from the declared defaults.
	const std::string components_path = run.File("quenor_scene_components.json").string();
	EXPECT_NE(run.log.find("Scene components written to " + components_path + " and read back"), std::string::npos)
		<< run.log;
	std::ifstream components_file(components_path);
	std::ostringstream text;
	text << components_file.rdbuf();
	rapidjson::Document document;
	document.Parse(text.str().c_str());
	ASSERT_TRUE(!document.HasParseError() && document.IsObject()) << text.str();
	std::vector<std::string> kinds;
	for (auto m = document.MemberBegin(); m != document.MemberEnd(); ++m)
		kinds.emplace_back(m->name.GetString());
	EXPECT_EQ(kinds, (std::vector<std::string>{"Camera", "BloomPostProcess", "SharpenPostProcess", "Light", "Environment"}))
		<< text.str();
	const auto member = [&](const char *kind, const char *name) -> const rapidjson::Value * {
		auto scope = document.FindMember(kind);
		if (scope == document.MemberEnd() || !scope->value.IsObject())
			return nullptr;
		auto value = scope->value.FindMember(name);
		return value != scope->value.MemberEnd() ? &value->value : nullptr;
	};
	const auto number = [&](const char *kind, const char *name) {
		const rapidjson::Value *value = member(kind, name);
		return value && value->IsNumber() ? value->GetDouble() : -1.0;
	};
	const auto string = [&](const char *kind, const char *name) {
		const rapidjson::Value *value = member(kind, name);
		return value && value->IsString() ? std::string(value->GetString()) : std::string();
	};
	EXPECT_DOUBLE_EQ(number("Camera", "ZFar"), 50.0);
	EXPECT_EQ(string("Light", "Model"), "Spot");
	EXPECT_EQ(string("Light", "Shadow"), "ShadowMap");
	EXPECT_NEAR(number("Light", "Range"), 14.0, 1e-6);
	EXPECT_NEAR(number("BloomPostProcess", "Threshold"), 0.6, 1e-6);
	EXPECT_NEAR(number("SharpenPostProcess", "Strength"), 0.6, 1e-6);
	// The take was playing when the components were written: the light's intensity is the one
	// the document's light has before the take, not a value of the pulse.
	EXPECT_EQ(member("Light", "DiffuseIntensity"), nullptr) << text.str();
#endif
}

// With a display the frames are also shown in a window; what is written is the very same frame.
// (A "Display" suite: it needs the X server and takes its turn with the other window tests.)
TEST(ExampleHostDisplay, DrawsTheSameFrameWithAWindow) {
#ifndef QN_EXAMPLE_HOST
	GTEST_SKIP() << "the examples are not built";
#else
	const char *display = std::getenv("DISPLAY");
	if (!display || !*display) {
		if (qn_test::DisplayRequired())
			FAIL() << "no X display";
		GTEST_SKIP() << "no X display";
	}
	HostRun run;
	RunHost(run, true);
	if (run.no_gl && !qn_test::DisplayRequired())
		GTEST_SKIP() << "no OpenGL here";
	ExpectPlayedAndWritten(run);
	EXPECT_NE(run.log.find(") Frames shown in a window\n"), std::string::npos) << run.log;
#endif
}

} // namespace
