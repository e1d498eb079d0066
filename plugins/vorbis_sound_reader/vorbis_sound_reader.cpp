// First, so that the stb_vorbis declarations below name the decoder compiled with this codec
// rather than the stb library's.
#include "stb_vorbis_names.h"

#include "plugins/vorbis_sound_reader/vorbis_sound_reader.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/profiler.h"
#include "files/file_system.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace qn {

namespace {

const std::string kRefillSection = "VorbisSoundData.RefillBuffer";
const std::string kGetFrameSection = "VorbisSoundData.GetFrame";
const std::string kSeekSection = "VorbisSoundData.Seek";

// Below this many samples a seek starts again from the first sample.
constexpr int64_t kRestartBelow = 1024;

// stb_vorbis turns a float into a 16-bit integer by adding a constant that moves the scaled,
// rounded value into the low mantissa bits, then reading the bits back as an integer.
constexpr int32_t kShift = 15;
constexpr float kMagic = 1.5f * (1 << (23 - kShift)) + 0.5f / (1 << kShift);
constexpr uint32_t kAddend = ((150 - kShift) << 23) + (1 << 22);

int64_t SampleOffset(stb_vorbis *decoder) { return stb_vorbis_get_sample_offset(decoder); }

uint32_t Little32(const unsigned char *bytes) {
	return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The second packet, gathered as stb_vorbis reads it: the first page holds the identification
// packet alone, the comment packet starts on the page after it and runs over as many pages as
// its segments say. False when the pages do not lie whole within the bytes.
bool GatherCommentPacket(const unsigned char *data, size_t size, std::vector<unsigned char> &packet) {
	constexpr size_t kPageHeader = 27;
	bool first = true;
	size_t page = 0;
	while (page + kPageHeader <= size) {
		if (std::memcmp(data + page, "OggS", 4) != 0)
			return false;
		const size_t segments = data[page + 26];
		const unsigned char *table = data + page + kPageHeader;
		size_t body = page + kPageHeader + segments;
		if (body > size)
			return false;
		if (first) {
			if (segments != 1)
				return false; // the decoder refuses such a first page
			page = body + table[0];
			first = false;
			continue;
		}
		for (size_t i = 0; i < segments; ++i) {
			const size_t length = table[i];
			if (body + length > size)
				return false;
			packet.insert(packet.end(), data + body, data + body + length);
			body += length;
			if (length < 255)
				return true;
		}
		page = body;
	}
	return false;
}

} // namespace

bool VorbisCommentHeaderFits(const unsigned char *data, size_t size) {
	std::vector<unsigned char> packet;
	if (!GatherCommentPacket(data, size, packet))
		return false;
	// Type 3 and "vorbis": anything else the decoder refuses by itself.
	if (packet.size() < 7 || packet[0] != 3 || std::memcmp(packet.data() + 1, "vorbis", 6) != 0)
		return true;
	size_t at = 7;
	auto take_length = [&](uint64_t &value) {
		if (packet.size() - at < 4)
			return false;
		value = Little32(packet.data() + at);
		at += 4;
		return true;
	};
	uint64_t vendor = 0;
	if (!take_length(vendor) || vendor > packet.size() - at)
		return false;
	at += size_t(vendor);
	uint64_t comments = 0;
	if (!take_length(comments) || comments > (packet.size() - at) / 4)
		return false;
	for (uint64_t i = 0; i < comments; ++i) {
		uint64_t length = 0;
		if (!take_length(length) || length > packet.size() - at)
			return false;
		at += size_t(length);
	}
	return true;
}

void ConvertToInterleavedShorts(int16_t *destination, float **channel_output, int32_t channels, int32_t offset, int32_t samples) {
	for (int32_t i = 0; i < samples; ++i) {
		for (int32_t c = 0; c < channels; ++c) {
			const float shifted = channel_output[c][offset + i] + kMagic;
			const int32_t value = int32_t(std::bit_cast<uint32_t>(shifted) - kAddend);
			if (uint32_t(value) + 32768u > 65535u)
				*destination++ = value < 0 ? int16_t(-32768) : int16_t(32767);
			else
				*destination++ = int16_t(value);
		}
	}
}

VorbisSoundData::~VorbisSoundData() { Close(); }

int32_t VorbisSoundData::RefillBuffer() {
	ProfileSection section(kRefillSection);
	const int32_t room = int32_t(buffer.size()) - buffered;
	if (room <= 0 || !file)
		return 0;
	const int32_t count = file->Read(buffer.data() + buffered, room);
	if (count <= 0)
		return 0;
	buffered += count;
	return count;
}

void VorbisSoundData::Consume(int32_t count) {
	count = std::clamp(count, 0, buffered);
	std::memmove(buffer.data(), buffer.data() + count, size_t(buffered - count));
	buffered -= count;
}

bool VorbisSoundData::OpenDecoder() {
	if (!VorbisCommentHeaderFits(reinterpret_cast<const unsigned char *>(buffer.data()), size_t(buffered)))
		return false;
	for (;;) {
		if (!decoder_memory) {
			decoder_memory_size = kFirstDecoderMemory;
			decoder_memory = std::make_unique_for_overwrite<char[]>(size_t(decoder_memory_size));
		}
		const stb_vorbis_alloc memory = {decoder_memory.get(), decoder_memory_size};
		decoder = stb_vorbis_open_pushdata(reinterpret_cast<const unsigned char *>(buffer.data()), buffered, &used, &error, &memory);
		if (decoder)
			break;
		if (error != VORBIS_outofmem || decoder_memory_size >= kLastDecoderMemory)
			return false;
		decoder_memory_size *= 2;
		decoder_memory = std::make_unique_for_overwrite<char[]>(size_t(decoder_memory_size));
	}
	Consume(used);
	return true;
}

void VorbisSoundData::CloseDecoder() {
	if (decoder)
		stb_vorbis_close(decoder);
	decoder = nullptr;
}

bool VorbisSoundData::Open(const std::string &path) {
	Close();
	file = g_file_system ? g_file_system->Open(path, FileMode::Read) : nullptr;
	if (!file)
		return false;
	buffer.assign(kBufferSize, 0);
	buffered = 0;
	RefillBuffer();
	// The headers must lie within the first buffer of the file.
	if (!OpenDecoder()) {
		if (error == VORBIS_outofmem)
			qn::error(qn::format("Vorbis '%1' needs more than %2 bytes of decoder memory").arg(path).arg(kLastDecoderMemory));
		file.reset();
		return false;
	}
	info = stb_vorbis_get_info(decoder);
	if (info.channels <= 0 || info.sample_rate == 0) {
		CloseDecoder();
		file.reset();
		return false;
	}
	skip = 0;
	format.channels = uint8_t(info.channels);
	format.rate = info.sample_rate;
	format.bits = 16;
	debug(qn::format("Vorbis '%1' - %2hz %3bit %4 channel(s)").arg(path).arg(info.sample_rate).arg(uint32_t(16)).arg(format.channels));
	debug(qn::format("    Max frame size = %1").arg(int32_t(info.max_frame_size)));
	return true;
}

void VorbisSoundData::Close() {
	frame_pending = false;
	const bool was_open = decoder != nullptr;
	CloseDecoder();
	decoder_memory.reset();
	decoder_memory_size = 0;
	if (was_open)
		debug("Vorbis stream closed");
}

bool VorbisSoundData::DecodeFrame(DecodedFrame &frame) {
	frame = {};
	const int32_t read = RefillBuffer();
	if (buffered == 0)
		return false;
	int channels = 0;
	int samples = 0;
	float **output = nullptr;
	const int count = stb_vorbis_decode_frame_pushdata(
		decoder, reinterpret_cast<const unsigned char *>(buffer.data()), buffered, &channels, &output, &samples);
	Consume(count);
	if (count == 0 && samples == 0 && read == 0) {
		// The decoder waits for bytes that cannot come: the file ends inside a packet, or the
		// packet does not fit the buffer. Drop what is buffered; the decoder then looks for the
		// next page, or the stream ends.
		buffered = 0;
		stb_vorbis_flush_pushdata(decoder);
	}
	frame.output = output;
	frame.channels = channels;
	frame.samples = std::max(samples, 0);
	return true;
}

int32_t VorbisSoundData::GetFrame(void *destination, int64_t *timestamp) {
	ProfileSection section(kGetFrameSection);
	if (!decoder)
		return 0;
	DecodedFrame frame;
	if (frame_pending) {
		frame = pending;
		frame_pending = false;
	} else {
		DecodeFrame(frame);
	}
	if (timestamp)
		*timestamp = SampleOffset(decoder) * 1000000000 / int64_t(info.sample_rate);
	int32_t first = 0;
	int32_t samples = frame.samples;
	if (skip != 0) {
		first = std::min(skip, samples);
		samples -= skip;
		skip = 0;
	}
	if (samples <= 0 || frame.channels != format.channels)
		return 0;
	ConvertToInterleavedShorts(static_cast<int16_t *>(destination), frame.output, frame.channels, first, samples);
	return format.channels * samples * 2;
}

int32_t VorbisSoundData::GetFrameSize() { return format.channels * info.max_frame_size * 4; }

int32_t VorbisSoundData::GetState() {
	if (!decoder)
		return Closed;
	if (buffered != 0 || frame_pending)
		return DataAvailable;
	return file->IsEOF() ? Ended : DataAvailable;
}

int32_t VorbisSoundData::GetDataSize() {
	if (!file)
		return 0;
	return int32_t(std::min<int64_t>(int64_t(std::max(file->GetSize(), 0)) * 16, INT32_MAX));
}

// A decoder flushed at the start of the file takes the first audio page as a page found
// mid-stream: its sample offsets come out shifted and it may drop the last samples of the file.
// A new decoder starts exactly where Open left the stream.
bool VorbisSoundData::Restart() {
	frame_pending = false;
	skip = 0;
	CloseDecoder();
	file->Rewind();
	buffered = 0;
	RefillBuffer();
	return OpenDecoder();
}

int64_t VorbisSoundData::Probe(int32_t position) {
	file->Seek(position, SeekSet);
	buffered = 0;
	RefillBuffer();
	stb_vorbis_flush_pushdata(decoder);
	DecodedFrame frame;
	while (DecodeFrame(frame)) {
		if (frame.samples > 0 && SampleOffset(decoder) != -1)
			return SampleOffset(decoder);
	}
	return -1;
}

void VorbisSoundData::WalkTo(int64_t target, int64_t next) {
	DecodedFrame frame;
	while (DecodeFrame(frame)) {
		if (frame.samples > 0 && next != -1 && target - next < frame.samples) {
			pending = frame;
			frame_pending = true;
			skip = int32_t(std::max<int64_t>(target - next, 0));
			return;
		}
		next = SampleOffset(decoder);
	}
	// The data ended before the target: the stream stays at its end.
}

bool VorbisSoundData::Seek(int64_t time) {
	ProfileSection section(kSeekSection);
	if (!decoder)
		return false;
	frame_pending = false;
	skip = 0;
	const __int128 wide = __int128(info.sample_rate) * time / 1000000000;
	const int64_t target = int64_t(std::clamp<__int128>(wide, INT64_MIN, INT64_MAX));
	if (target < kRestartBelow)
		return Restart();

	// Bisection over byte positions, until a probe's first known sample lies within the window
	// before the target. A probe that finds none before the data ends counts as past the target.
	// Probes stay past the header pages: a decoder that picks up the stream there, on the first
	// audio page, misplaces its sample offsets (by 128 samples in a stereo file at 44,100 Hz).
	const int64_t first_audio_byte = used;
	int64_t low = first_audio_byte;
	int64_t high = std::max(file->GetSize(), 0);
	const int64_t window = target - kSeekWindow;
	while (high - low > 1) {
		const int64_t mid = (low + high) / 2;
		const int64_t found = Probe(int32_t(mid));
		if (found == -1 || found > target) {
			high = mid;
		} else if (found <= window) {
			low = mid;
		} else {
			WalkTo(target, found);
			return true;
		}
	}
	// No probe landed in the window (a target near the start, past the end, or sparse sample
	// offsets): walk on from the last probe before the target, or from the first sample.
	if (low == first_audio_byte) {
		if (!Restart())
			return false;
		WalkTo(target, SampleOffset(decoder));
	} else {
		WalkTo(target, Probe(int32_t(low)));
	}
	return true;
}

} // namespace qn
