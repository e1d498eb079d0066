#pragma once

// Arbitrary bytes as a file through an audio stream's Open, then every frame to the end and a
// few seeks, each followed by some frames. Frame counts are bounded; nothing else is.

#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "foundation/log.h"
#include "platform/audio/audio_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace qn_fuzz {

// A frame larger than this is not decoded: the destination would not fit the fuzzer's memory
// limit. Only a stream format declaring more than a minute of audio per frame asks for it.
constexpr int32_t kLargestFrame = 64 << 20;
constexpr int kMaxFrames = 4000;

template <typename Data>
void FuzzAudioStream(const uint8_t *bytes, size_t size) {
	static qn::FileSystem *file_system = [] {
		qn::set_log_level(0);
		auto *system = new qn::FileSystem();
		qn::g_file_system = system;
		return system;
	}();
	auto memory = std::make_shared<qn::MemoryFileDriver>();
	if (auto writer = memory->Open("input", qn::FileMode::Write))
		writer->Write(bytes, static_cast<int32_t>(size));
	file_system->UnmountAll();
	file_system->Mount(memory);

	{
		Data stream;
		if (stream.Open("input")) {
			const int32_t frame_size = stream.GetFrameSize();
			stream.GetFormat();
			stream.GetDataSize();
			if (frame_size > 0 && frame_size <= kLargestFrame) {
				char *frame = static_cast<char *>(std::malloc(size_t(frame_size)));
				int64_t time = 0;
				auto play = [&](int frames) {
					for (int i = 0; i < frames && stream.GetState() == qn::AudioData::DataAvailable; ++i) {
						const int32_t count = stream.GetFrame(frame, &time);
						if (count < 0 || count > frame_size)
							std::abort();
					}
				};
				play(kMaxFrames);
				for (const int64_t time_ns : {int64_t(0), int64_t(1500000000), int64_t(-1), int64_t(40000000000),
						 int64_t(INT64_MAX), int64_t(20000000)}) {
					stream.Seek(time_ns);
					play(8);
				}
				std::free(frame);
			}
			stream.Close();
			stream.GetState();
		}
	}
	file_system->UnmountAll();
}

} // namespace qn_fuzz
