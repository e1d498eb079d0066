#pragma once

// A host for the audio codec plug-ins: the singletons a codec plug-in reaches through its
// context (log, file system, profiler, codec registry, plug-in manager), installed into the
// process-wide pointers for the test's lifetime, and a scratch folder for the files the test
// writes. The log prints to standard output, where the tests capture it. Paths are native paths: the file system's root driver takes them as they are.

#include "core/plugin_manager.h"
#include "files/file_system.h"
#include "files/std_file_driver.h"
#include "foundation/log.h"
#include "foundation/profiler.h"
#include "foundation/timer_thread.h"
#include "platform/audio/audio_codec.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace qn_test {

class AudioPluginHost {
public:
	AudioPluginHost() {
		char pattern[] = "/tmp/qn_audio_XXXXXX";
		if (const char *made = mkdtemp(pattern))
			folder = made;
		// A timer thread that is not started: nothing in these tests waits for the log flush.
		if (!qn::g_timer_thread) {
			qn::g_timer_thread = &timer;
			own_timer = true;
		}
		log_system = std::make_unique<qn::LogSystem>();
		qn::g_log_system = log_system.get();
		qn::g_file_system = &file_system;
		file_system.Mount(std::make_shared<qn::StdFileDriver>());
		qn::g_profiler = &profiler;
		qn::g_audio_codecs = &audio_codecs;
		manager = std::make_unique<qn::PluginManager>();
		qn::g_plugin_manager = manager.get();
	}

	~AudioPluginHost() {
		manager.reset(); // unloads what is still loaded
		qn::g_plugin_manager = nullptr;
		qn::g_audio_codecs = nullptr;
		qn::g_profiler = nullptr;
		qn::g_file_system = nullptr;
		qn::g_log_system = nullptr;
		if (own_timer)
			qn::g_timer_thread = nullptr;
		if (!folder.empty()) {
			std::error_code ignored;
			std::filesystem::remove_all(folder, ignored);
		}
	}

	// Writes `bytes` to the scratch folder; returns the file's path.
	std::string write_file(const std::string &name, const std::vector<char> &bytes) const {
		const std::string path = folder + "/" + name;
		std::ofstream out(path, std::ios::binary);
		out.write(bytes.data(), std::streamsize(bytes.size()));
		return path;
	}

	// The lines logged at any level while `action` runs, as "level: message".
	template <typename Action>
	static std::vector<std::string> logged(Action &&action) {
		return log_lines(capture_log(kEveryLogLevel, std::forward<Action>(action)));
	}

	std::string missing_file() const { return folder + "/missing"; }

	// Whether the library of that file is in the process now (without loading it).
	static bool library_loaded(const std::string &path) {
		void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
		if (handle)
			dlclose(handle);
		return handle != nullptr;
	}

	std::string folder;
	qn::timer_thread timer{"Timer"};
	bool own_timer = false;
	std::unique_ptr<qn::LogSystem> log_system;
	qn::FileSystem file_system;
	qn::Profiler profiler;
	qn::AudioCodecRegistry audio_codecs;
	std::unique_ptr<qn::PluginManager> manager;
};

// A test of one codec plug-in: the host above, the plug-in loaded before each test, and streams
// opened from bytes written to the scratch folder with what their opening logged.
class AudioCodecPluginTest : public ::testing::Test {
protected:
	AudioCodecPluginTest(std::string plugin_file, std::string codec_name)
		: plugin_file(std::move(plugin_file)), codec_name(std::move(codec_name)) {}

	void SetUp() override { ASSERT_TRUE(qn::LoadPlugin(plugin_file)); }

	std::shared_ptr<qn::AudioData> open(const std::string &name, const std::vector<char> &bytes) {
		path = host.write_file(name, bytes);
		std::shared_ptr<qn::AudioData> stream;
		log = host.logged([&] { stream = host.audio_codecs.OpenAudioData(codec_name, path); });
		return stream;
	}

	// The one loaded plug-in describes itself with these texts and the fixed fields every
	// codec plug-in reports; its codec is registered with these extensions.
	void expect_loaded(const char *name, const char *version, const char *text, const std::string &extensions) {
		ASSERT_EQ(host.manager->GetLoaded().size(), 1u);
		const qn::PluginDescription &description = host.manager->GetLoaded()[0]->description;
		EXPECT_EQ(description.api_version, 1);
		EXPECT_STREQ(description.name, name);
		EXPECT_STREQ(description.version, version);
		EXPECT_STREQ(description.description, text);
		EXPECT_EQ(description.host_version, 1);
		EXPECT_STREQ(description.build_environment, qn::kPluginBuildEnvironment);
		EXPECT_EQ(description.flags, 2u);
		ASSERT_EQ(host.audio_codecs.codecs.count(codec_name), 1u);
		EXPECT_EQ(host.audio_codecs.codecs[codec_name]->GetFileExtension(), extensions);
	}

	const std::string plugin_file;
	const std::string codec_name;
	AudioPluginHost host;
	std::string path;
	std::vector<std::string> log; // what the last open logged
};

} // namespace qn_test
