#include "tests/core/plugin_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <sys/wait.h>

namespace {

#ifdef QN_EXAMPLE_HOST

// Runs the example host with the test plug-ins as its extra folder, its command line starting
// with `prefix` (environment settings); its output and wait status.
std::pair<std::string, int> run_example_host(const std::string &prefix = {}) {
	setenv("QUENOR_PLUGINS_PATH", qn_test::plugin_dir.c_str(), 1);
	FILE *pipe = popen((prefix + " '" + QN_EXAMPLE_HOST + "' 2>&1").c_str(), "r");
	unsetenv("QUENOR_PLUGINS_PATH");
	if (!pipe)
		return {"popen failed", -1};
	std::string output;
	char buffer[4096];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		output.append(buffer, n);
	return {output, pclose(pipe)};
}

TEST(ExampleHost, RunsTasksLoadsPluginsAndShutsDown) {
	// Headless: the window case is ExampleHostDisplay's, which takes its turn on the X server.
	const auto [output, status] = run_example_host("env -u DISPLAY");
	ASSERT_TRUE(WIFEXITED(status)) << output;
	EXPECT_EQ(WEXITSTATUS(status), 0) << output;
	const char *expected[] = {
		") Quenor core ",
		") Tasks done: the sum of 0..7999 is 31996000\n",
		") Load plugins from 2 default paths\n",
		")  - Plugin TestPluginA [Test plug-in] version 1.0\n",
		") Loaded: TestPluginB 1.0 (qn_test_plugin_b.so)\n",
		" plug-in(s) in use; audio file extensions: '",
		") Scene @host/scene.json load OK\n",
		") Scene components written to ",
		"/quenor_scene_components.json and read back\n",
		") Frame written to ",
		"/quenor_frame.png\n",
		") TestPluginB unloading\n",
	};
	size_t at = 0;
	for (const char *text : expected) {
		const size_t found = output.find(text, at);
		EXPECT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << output;
		if (found != std::string::npos)
			at = found;
	}

	// Shut-down closes the renderer on the render thread after the render system released its GPU
	// objects: the OpenGL plug-in leaves with nothing of it still held.
	EXPECT_EQ(output.find("Deleting the open renderer without closing it"), std::string::npos) << output;
	EXPECT_EQ(output.find("GPU object(s) it made are still held"), std::string::npos) << output;

	// The engine's own plug-ins beside the host load too: every one loaded is counted, and the
	// test plug-in's codec is among the extensions.
	size_t loaded = 0;
	for (size_t at_line = output.find(") Loaded: "); at_line != std::string::npos;
		 at_line = output.find(") Loaded: ", at_line + 1))
		++loaded;
	std::smatch in_use;
	ASSERT_TRUE(std::regex_search(output, in_use, std::regex(R"(\) (\d+) plug-in\(s\) in use; audio file extensions: '([^']*)')")))
		<< output;
	EXPECT_GE(loaded, 2u);
	EXPECT_EQ(std::stoul(in_use[1].str()), loaded);
	// The extensions are joined with commas; the audio codec plug-ins beside the host add theirs,
	// and each codec is listed with what it opens.
	for (const char *extension : {"testaudio", "wav", "ogg", "xm", "mod", "s3m", "it"}) {
		EXPECT_TRUE(std::regex_search(in_use[2].str(), std::regex(std::string("(^|,)") + extension + "(,|$)")))
			<< extension << " in " << in_use[2].str();
	}
	for (const char *line : {") Audio codec STB opens: ogg\n", ") Audio codec TestPluginA.codec opens: testaudio\n",
			 ") Audio codec WAV opens: wav\n", ") Audio codec XMP opens: xm,mod,s3m,it\n"})
		EXPECT_NE(output.find(line), std::string::npos) << line << output;
	// What the host wrote into the working folder (this process's own) goes with the test.
	std::filesystem::remove("quenor_frame.png");
	std::filesystem::remove("quenor_scene_components.json");
}

// A copy of the host without its data folder beside it says which folder it misses and ends with
// a failure before it opens a renderer.
TEST(ExampleHost, EndsWithAFailureWithoutItsDataFolder) {
	const std::filesystem::path folder =
		std::filesystem::temp_directory_path() / ("quenor_host_alone_" + std::to_string(getpid()));
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	const std::filesystem::path copy = folder / "quenor_host";
	std::filesystem::copy_file(QN_EXAMPLE_HOST, copy);
	setenv("QUENOR_PLUGINS_PATH", qn_test::plugin_dir.c_str(), 1);
	const int status = std::system(("cd '" + folder.string() + "' && env -u DISPLAY '" + copy.string() +
		"' > host.log 2>&1").c_str());
	unsetenv("QUENOR_PLUGINS_PATH");
	std::ifstream log_file(folder / "host.log");
	std::ostringstream log;
	log << log_file.rdbuf();
	const std::string output = log.str();
	ASSERT_TRUE(WIFEXITED(status)) << output;
	EXPECT_EQ(WEXITSTATUS(status), 1) << output;
	EXPECT_NE(output.find(") error: The host's data folder " + (folder / "quenor_host_data").string() +
				  " is missing: no frame drawn\n"),
		std::string::npos)
		<< output;
	EXPECT_EQ(output.find("Loading scene"), std::string::npos) << output;
	EXPECT_FALSE(std::filesystem::exists(folder / "quenor_frame.png"));
	std::filesystem::remove_all(folder);
}

// Without any GL (no display, no EGL vendor) the renderer does not open: the host says so, shuts
// down cleanly with every plug-in loaded and ends with a failure status.
TEST(ExampleHost, EndsWithAFailureWhenItDrawsNoFrame) {
	const auto [output, status] = run_example_host("env -u DISPLAY __EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json");
	ASSERT_TRUE(WIFEXITED(status)) << output;
	EXPECT_EQ(WEXITSTATUS(status), 1) << output;
	EXPECT_NE(output.find(") error: The \"OpenGL\" renderer did not open: no frame drawn\n"), std::string::npos) << output;
	EXPECT_EQ(output.find("Frame written to"), std::string::npos) << output;
}

#endif

} // namespace
