/*
 * Reads WAV files by walking their chunks once and then serving raw sample bytes from the file.
 * Open takes the format and the position and size of the sample data from the chunks, and leaves
 * the file at the first sample. From then on the file position is the only playback state:
 * GetFrame advances it, Seek sets it, and GetState and the timestamps are derived from it. All
 * size and time arithmetic rests on the format fields, so Open must succeed first.
 */
#include "plugins/riff_sound_reader/riff_sound_reader.h"

#include "foundation/bits.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "files/file_system.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace qn {

void SwapBytes16(uint16_t &value) { value = uint16_t((value >> 8) | (value << 8)); }

// Mirrors the four bytes: 0x11223344 becomes 0x44332211.
void SwapBytes32(uint32_t &value) {
	value = (value >> 24) | ((value >> 8) & 0xff00u) | ((value << 8) & 0xff0000u) | (value << 24);
}

namespace {

// Comparing the two truths covers both hosts: a big-endian host asked about BigEndian gives false
// == false, a match.
bool HostOrderIs(ByteOrder order) { return (order == ByteOrder::LittleEndian) == (IsHostLittleEndian() == 1); }

constexpr uint32_t kFormatRecordSize = 16;
constexpr uint16_t kFormatTagPcm = 1;

// Reads a chunk id or a size field; false when the file holds fewer than 4 more bytes.
bool Read4(FileHandle &file, void *destination) { return file.Read(destination, 4) == 4; }

// Goes through memcpy because the field may sit at an address not aligned for a 32-bit load.
uint32_t ReadLittle32(const uint8_t *bytes) {
	uint32_t value;
	std::memcpy(&value, bytes, 4);
	return ToHostByteOrder(value, ByteOrder::LittleEndian);
}

uint16_t ReadLittle16(const uint8_t *bytes) {
	uint16_t value;
	std::memcpy(&value, bytes, 2);
	return ToHostByteOrder(value, ByteOrder::LittleEndian);
}

} // namespace

uint16_t ToHostByteOrder(uint16_t value, ByteOrder order) {
	if (!HostOrderIs(order))
		SwapBytes16(value);
	return value;
}

uint32_t ToHostByteOrder(uint32_t value, ByteOrder order) {
	if (!HostOrderIs(order))
		SwapBytes32(value);
	return value;
}

bool RiffSoundData::ReadFormatChunk(const std::string &path, uint32_t body_size) {
	uint32_t count = body_size;
	// Only the first 16 bytes are used. Open finds the next chunk from the declared size, so the
	// unread rest does no harm.
	if (body_size > kFormatRecordSize) {
		warn(qn::format("Unexpected WAV 'format' chunk size, found %1 expected %2").arg(body_size).arg(kFormatRecordSize));
		count = kFormatRecordSize;
	}
	uint8_t record[kFormatRecordSize] = {};
	if (file->Read(record, int32_t(count)) != int32_t(count)) {
		error(qn::format("Mangled WAV 'format' chunk in '%1'").arg(path));
		return false;
	}
	// An empty body leaves the tag 0, so it is refused here too.
	if (ReadLittle16(record) != kFormatTagPcm) {
		error(qn::format("Unsupported WAV compression code in '%1'").arg(path));
		return false;
	}
	// A body shorter than the record leaves the missing fields 0.
	format.encoding = 0;
	format.channels = uint8_t(ReadLittle16(record + 2));
	format.rate = ReadLittle32(record + 4);
	format.bits = uint8_t(ReadLittle16(record + 14));
	return true;
}

// Example: 2 channels of 16 bits at 44,100 Hz give 2 * 16 * 44100 / 8 = 176,400. The product is
// taken in 64 bits and capped so that it fits the int32_t of GetFrameSize.
uint32_t RiffSoundData::BytesPerSecond() const {
	const uint64_t bytes = uint64_t(format.channels) * format.bits * format.rate / 8;
	return uint32_t(std::min<uint64_t>(bytes, INT32_MAX));
}

bool RiffSoundData::Open(const std::string &path) {
	file = g_file_system ? g_file_system->Open(path, FileMode::Read) : nullptr;
	if (!file)
		return false;
	// Dropping the file makes GetState report Closed after a failed Open.
	auto fail = [this]() {
		file.reset();
		return false;
	};

	char id[4];
	if (!Read4(*file, id) || std::memcmp(id, "RIFF", 4) != 0)
		return fail();
	file->Seek(4, SeekCurrent); // the RIFF size plays no part
	if (!Read4(*file, id) || std::memcmp(id, "WAVE", 4) != 0)
		return fail();

	// Every position is computed from the chunk's start in 64 bits, so a size field can never
	// move the walk backwards or wrap it.
	const int64_t file_size = std::max<int32_t>(file->GetSize(), 0);
	// Chunks may come in either order, since the format is judged only after the walk. With a 'fmt
	// ' body of 16 bytes at offset 20, the next header is read at 36.
	while (Read4(*file, id)) {
		uint32_t body_size;
		if (!Read4(*file, &body_size))
			break; // a chunk header cut short by the end of the file
		body_size = ToHostByteOrder(body_size, ByteOrder::LittleEndian);
		const int64_t body_start = file->Tell();
		if (body_start < 0)
			return fail();
		if (std::memcmp(id, "fmt ", 4) == 0) {
			if (!ReadFormatChunk(path, body_size))
				return fail();
		} else if (std::memcmp(id, "data", 4) == 0) {
			// If there are several 'data' chunks, the last one wins.
			data_offset = uint32_t(body_start);
			// Only the sample bytes the file really holds.
			data_size = uint32_t(std::min<int64_t>(body_size, file_size - body_start));
		}
		// Bodies of odd size are followed by one pad byte.
		const int64_t next = body_start + int64_t(body_size) + (body_size & 1);
		// Testing against the file size first keeps the cast to int32_t in range.
		if (next >= file_size || file->Seek(int32_t(next), SeekSet) != 0)
			break;
	}

	// Whole bytes per sample are required because Seek and GetFrame compute with bits / 8. The
	// rate limit keeps one second of audio within int32_t.
	if (format.channels == 0 || format.rate == 0 || format.bits == 0 || format.bits % 8 != 0 ||
		uint64_t(format.channels) * format.bits * format.rate / 8 > INT32_MAX) {
		error(qn::format("Unsupported WAV sample format in '%1' (%2 channel(s), %3hz, %4bit)")
				.arg(path)
				.arg(format.channels)
				.arg(format.rate)
				.arg(format.bits));
		return fail();
	}

	// The walk ends somewhere past the samples or at the file's end, while GetFrame reads from
	// wherever the file stands.
	file->Seek(int32_t(data_offset), SeekSet);
	debug(qn::format("WAV '%1' - %2hz %3bit %4 channel(s)")
			.arg(path)
			.arg(format.rate)
			.arg(format.bits)
			.arg(format.channels));
	return true;
}

void RiffSoundData::Close() {
	file.reset();
	data_offset = 0;
	data_size = 0;
	format.rate = 0;
	format.bits = 0;
	format.channels = 0;
}

int32_t RiffSoundData::GetState() {
	if (!file)
		return Closed;
	// A failed Tell, being negative, turns into a huge unsigned value and counts as Ended.
	return uint32_t(file->Tell()) >= DataEnd() ? Ended : DataAvailable;
}

// Time is in nanoseconds and is rounded down to a whole sample frame. At 44,100 Hz, 16-bit stereo,
// 500,000,000 gives frame 22,050, which is 88,200 bytes past data_offset. The 128-bit product
// cannot overflow for any time.
bool RiffSoundData::Seek(int64_t time) {
	if (!file || format.rate == 0)
		return false;
	const uint32_t frame_bytes = uint32_t(format.bits / 8) * format.channels;
	// A time before the start is the start; one past the end is the end.
	const __int128 frame = __int128(format.rate) * std::max<int64_t>(time, 0) / 1000000000;
	const __int128 position = std::min<__int128>(frame * frame_bytes + data_offset, DataEnd());
	return file->Seek(int32_t(position), SeekSet) == 0;
}

// The timestamp is taken before the read, so it marks the first sample handed out. The destination
// must have room for GetFrameSize bytes; the last frame is shorter, and 0 is returned at the end.
int32_t RiffSoundData::GetFrame(void *destination, int64_t *timestamp) {
	if (!file)
		return 0;
	const int32_t position = file->Tell();
	if (position < 0)
		return 0;
	const uint32_t here = uint32_t(position);
	if (timestamp) {
		const uint64_t frame_bytes = uint64_t(format.bits / 8) * format.channels;
		const uint64_t sample = here > data_offset && frame_bytes ? (here - data_offset) / frame_bytes : 0;
		*timestamp = format.rate ? int64_t(sample) * 1000000000 / int64_t(format.rate) : 0;
	}
	const uint32_t remaining = here < DataEnd() ? DataEnd() - here : 0;
	const uint32_t count = std::min(remaining, BytesPerSecond());
	if (count == 0)
		return 0;
	return file->Read(destination, int32_t(count));
}

int32_t RiffSoundData::GetFrameSize() { return int32_t(BytesPerSecond()); }

} // namespace qn
