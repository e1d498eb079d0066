#include "plugins/module_sound_reader/module_sound_reader.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/profiler.h"
#include "files/file_system.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace qn {

namespace {

const std::string kGetFrameSection = "ModuleSoundData.GetFrame";

void UnloopSamplesWithoutData(xmp_context context) {
	// libxmp keeps the header of a sample it could not read (one the file ends before, or one
	// too large to load) with its loop but without data. The mixer skips such a sample, yet
	// the invert-loop effect (EFx) writes into the loop of the playing sample unchecked.
	// Unlooped, the sample still plays as the silence it was.
	xmp_module_info module_info;
	xmp_get_module_info(context, &module_info);
	xmp_module *module = module_info.mod;
	if (!module || !module->xxs)
		return;
	for (int32_t i = 0; i < module->smp; ++i) {
		xmp_sample &sample = module->xxs[i];
		if (!sample.data)
			sample.flg &= ~(XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR | XMP_SAMPLE_LOOP_REVERSE | XMP_SAMPLE_LOOP_FULL);
	}
}

// libxmp, reading an IT module from memory, leaves the last values of a compressed sample that
// ends with the module at zero; loaded from its file by path the same module keeps them. Zero
// bytes past the module make the two loads the same. Other formats get their bytes as they are:
// some of libxmp's loaders tell module variants apart by their size.
constexpr size_t kImpulseTrackerPadding = 16;

bool IsImpulseTrackerModule(const std::vector<char> &bytes) {
	return bytes.size() >= 4 && std::memcmp(bytes.data(), "IMPM", 4) == 0;
}

} // namespace

int32_t ModuleDataSize(int64_t total_time) {
	const int64_t seconds = (total_time + 1000) / 1000;
	const int64_t bytes = seconds * ModuleSoundData::kRate * 32 / 8;
	return int32_t(std::clamp<int64_t>(bytes, 0, INT32_MAX));
}

ModuleSoundData::~ModuleSoundData() { Close(); }

bool ModuleSoundData::Open(const std::string &path) {
	Close();
	ended = false;
	// The bytes live only as long as this call: libxmp keeps what it needs of them.
	std::vector<char> bytes;
	if (!g_file_system || !g_file_system->FileToData(path, bytes))
		return false;
	if (IsImpulseTrackerModule(bytes))
		bytes.resize(bytes.size() + kImpulseTrackerPadding, 0);
	context = xmp_create_context();
	if (!context)
		return false;
	if (xmp_load_module_from_memory(context, bytes.data(), long(bytes.size())) < 0)
		return false;
	UnloopSamplesWithoutData(context);
	if (xmp_start_player(context, kRate, 0) != 0)
		return false;
	xmp_frame_info frame_info;
	xmp_get_frame_info(context, &frame_info);
	xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
	xmp_set_player(context, XMP_PLAYER_AMP, 0);
	xmp_module_info module_info;
	xmp_get_module_info(context, &module_info);

	format.encoding = 0;
	format.channels = 2;
	format.rate = kRate;
	format.bits = 16;
	data_size = ModuleDataSize(frame_info.total_time);
	const xmp_module *module = module_info.mod;
	debug(qn::format("Libxmp '%1' (%2) %3 module - %4hz 16bit %5 track(s)")
			.arg(path)
			.arg(module ? module->name : "")
			.arg(module ? module->type : "")
			.arg(int32_t(kRate))
			.arg(int32_t(module ? module->chn : 0)));
	ended = false;
	return true;
}

void ModuleSoundData::Close() {
	if (context) {
		// A module that failed to load has nothing to release; freeing the context is enough.
		if (xmp_get_player(context, XMP_PLAYER_STATE) >= XMP_STATE_LOADED)
			xmp_release_module(context);
		xmp_free_context(context);
		debug("XMP stream closed");
	}
	ended = true;
	context = nullptr;
}

int32_t ModuleSoundData::GetFrame(void *destination, int64_t *) {
	ProfileSection section(kGetFrameSection);
	if (!context) {
		ended = true;
		return 0;
	}
	if (xmp_play_frame(context) != 0) {
		ended = true;
		return 0;
	}
	xmp_frame_info frame_info;
	xmp_get_frame_info(context, &frame_info);
	if (frame_info.loop_count > 0) {
		ended = true;
		return 0;
	}
	const int32_t size = std::clamp(frame_info.buffer_size, 0, kFrameSize);
	std::memcpy(destination, frame_info.buffer, size_t(size));
	return size;
}

bool ModuleSoundData::Seek(int64_t time) {
	if (!context)
		return false;
	const int64_t milliseconds = std::clamp<int64_t>(time / 1000000, INT_MIN, INT_MAX);
	return xmp_seek_time(context, int(milliseconds)) != -XMP_ERROR_STATE;
}

} // namespace qn
