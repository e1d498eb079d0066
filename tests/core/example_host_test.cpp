#include "tests/core/plugin_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

#ifdef QN_EXAMPLE_HOST

TEST(ExampleHost, RunsTasksLoadsPluginsAndShutsDown) {
	setenv("QUENOR_PLUGINS_PATH", qn_test::plugin_dir.c_str(), 1);
	FILE *pipe = popen((std::string("'") + QN_EXAMPLE_HOST + "' 2>&1").c_str(), "r");
	unsetenv("QUENOR_PLUGINS_PATH");
	ASSERT_NE(pipe, nullptr);
	std::string output;
	char buffer[4096];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		output.append(buffer, n);
	const int status = pclose(pipe);
	ASSERT_TRUE(WIFEXITED(status)) << output;
	EXPECT_EQ(WEXITSTATUS(status), 0) << output;
	const char *expected[] = {
		") Quenor core ",
		") Tasks done: the sum of 0..7999 is 31996000\n",
		") Load plugins from 2 default paths\n",
		")  - Plugin TestPluginA [Test plug-in] version 1.0\n",
		") Loaded: TestPluginB 1.0 (qn_test_plugin_b.so)\n",
		// The audio codec plug-ins sit beside the host.
		" plug-in(s) in use; audio file extensions: 'it,mod,ogg,s3m,testaudio,wav,xm'\n",
		") Audio codec STB opens: ogg\n",
		") Audio codec TestPluginA.codec opens: testaudio\n",
		") Audio codec WAV opens: wav\n",
		") Audio codec XMP opens: xm,mod,s3m,it\n",
		") TestPluginB unloading\n",
	};
	size_t at = 0;
	for (const char *text : expected) {
		const size_t found = output.find(text, at);
		EXPECT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << output;
		if (found != std::string::npos)
			at = found;
	}
}

#endif

} // namespace
