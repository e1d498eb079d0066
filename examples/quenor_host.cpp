// The example host: starts the engine core, runs a few tasks on the task workers, loads the
// plug-ins found beside the program (and in QUENOR_PLUGINS_PATH), lists them and the audio files
// their codecs open, and shuts down.
#include "codecs/stb_picture_codec.h"
#include "foundation/format.h"
#include "foundation/future_call_task.h"
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "platform/audio/audio_codec.h"
#include "core/engine.h"
#include "core/plugin_manager.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <vector>

int main(int argc, char **argv) {
	qn::Init(argc > 0 ? argv[0] : "");
	qn::RegisterStbPictureCodec(); // pictures load and save through "STB"
	qn::g_task_system->startup(0);

	// A few tasks: sums of disjoint ranges on any worker, one on the render thread.
	std::atomic<uint64_t> total{0};
	std::vector<std::future<void>> done;
	for (uint64_t part = 0; part < 8; ++part) {
		done.push_back(qn::run_async(*qn::g_task_system, [part, &total] {
			uint64_t sum = 0;
			for (uint64_t i = part * 1000; i < (part + 1) * 1000; ++i)
				sum += i;
			total += sum;
		}, -1, 0));
	}
	done.push_back(qn::run_async(*qn::g_task_system, [] { qn::log("Hello from the render thread"); }, 0, 0));
	for (auto &f : done)
		f.get();
	qn::log(qn::format("Tasks done: the sum of 0..7999 is %1").arg(static_cast<uint32_t>(total.load())));

	const uint32_t count = qn::LoadPlugins();
	for (const auto &plugin : qn::g_plugin_manager->loaded) {
		qn::log(qn::format("Loaded: %1 %2 (%3)")
				.arg(plugin->description.name)
				.arg(plugin->description.version)
				.arg(plugin->path));
	}
	qn::log(qn::format("%1 plug-in(s) in use; audio file extensions: '%2'")
			.arg(count)
			.arg(qn::g_audio_codecs->GetAudioCodecExtensions()));
	for (const auto &[name, codec] : qn::g_audio_codecs->codecs)
		qn::log(qn::format("Audio codec %1 opens: %2").arg(name).arg(codec->GetFileExtension()));

	qn::Uninit();
	return 0;
}
