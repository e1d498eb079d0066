#pragma once

// Audio files made by the tests: PCM WAV written byte by byte, Ogg Vorbis encoded with
// libvorbisenc, and a small ProTracker module written by hand.

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qn_test {

inline void put_u16(std::vector<char> &out, uint32_t value) {
	out.push_back(static_cast<char>(value & 0xff));
	out.push_back(static_cast<char>((value >> 8) & 0xff));
}

inline void put_u32(std::vector<char> &out, uint32_t value) {
	put_u16(out, value & 0xffff);
	put_u16(out, value >> 16);
}

inline void put_text(std::vector<char> &out, const char *text) { out.insert(out.end(), text, text + std::strlen(text)); }

// One RIFF chunk: id, body size and body, padded to an even size when `pad` is set.
inline void put_chunk(std::vector<char> &out, const char *id, const std::vector<char> &body, bool pad = true) {
	put_text(out, id);
	put_u32(out, static_cast<uint32_t>(body.size()));
	out.insert(out.end(), body.begin(), body.end());
	if (pad && (body.size() & 1))
		out.push_back(0);
}

// The body of a "fmt " chunk: the 16 bytes of the PCM record, then `extra` bytes.
inline std::vector<char> wav_format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0) {
	std::vector<char> body;
	put_u16(body, tag);
	put_u16(body, channels);
	put_u32(body, rate);
	put_u32(body, rate * channels * (bits / 8));
	put_u16(body, static_cast<uint16_t>(channels * (bits / 8)));
	put_u16(body, bits);
	body.resize(body.size() + extra, 0);
	return body;
}

// A RIFF/WAVE file around the given chunks (already laid out).
inline std::vector<char> wav_file(const std::vector<char> &chunks) {
	std::vector<char> out;
	put_text(out, "RIFF");
	put_u32(out, static_cast<uint32_t>(4 + chunks.size()));
	put_text(out, "WAVE");
	out.insert(out.end(), chunks.begin(), chunks.end());
	return out;
}

// Sample bytes whose value at each byte index is a function of the index, so that a read at any
// position can be checked.
inline std::vector<char> pattern_bytes(size_t count) {
	std::vector<char> bytes(count);
	for (size_t i = 0; i < count; ++i)
		bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
	return bytes;
}

// A 2140-byte ProTracker "M.K." module: one pattern whose row 0 starts a looped 32-byte square
// wave on channel 0 and whose row `break_row` breaks to the next order; the song plays that
// pattern `orders` times. At the default speed (6 ticks of 20 ms per row) each order lasts
// (break_row + 1) * 120 ms.
inline std::vector<char> protracker_module(const char *title = "quenor test", int orders = 1, int break_row = 63) {
	std::vector<char> out(2140, 0);
	std::memcpy(out.data(), title, std::min<size_t>(std::strlen(title), 20));
	auto put_be16 = [&out](size_t at, uint16_t value) {
		out[at] = static_cast<char>(value >> 8);
		out[at + 1] = static_cast<char>(value & 0xff);
	};
	for (int sample = 0; sample < 31; ++sample) {
		const size_t header = 20 + size_t(sample) * 30;
		if (sample == 0) {
			put_be16(header + 22, 16); // length in words
			out[header + 25] = 64;     // volume
			put_be16(header + 28, 16); // loop length in words
		} else {
			put_be16(header + 28, 1);
		}
	}
	out[950] = static_cast<char>(orders);
	out[951] = 127;
	std::memcpy(out.data() + 1080, "M.K.", 4);
	const size_t pattern = 1084;
	const unsigned char note[4] = {0x01, 0xAC, 0x10, 0x00};
	std::memcpy(out.data() + pattern, note, 4);
	const unsigned char pattern_break[4] = {0x00, 0x00, 0x0D, 0x00};
	std::memcpy(out.data() + pattern + size_t(break_row) * 16, pattern_break, 4);
	for (size_t i = 0; i < 32; ++i)
		out[pattern + 1024 + i] = static_cast<char>(i < 16 ? 64 : -64);
	return out;
}

// An Impulse Tracker module (sample mode, one order, one 64-row pattern) whose row 0 plays its
// only sample, `values` 8-bit values stored compressed (IT214: one block, every delta coded at
// the 9-bit width) at the very end of the file. The values alternate +-100 every 16; the last
// eight step down from 90, so that losing any of them changes what plays.
inline std::vector<int8_t> impulse_tracker_sample(size_t values) {
	std::vector<int8_t> out(values);
	for (size_t i = 0; i < values; ++i)
		out[i] = static_cast<int8_t>(i + 8 >= values ? 90 - int(i % 3) * 20 : (i / 16) % 2 ? 100 : -100);
	return out;
}

inline std::vector<char> impulse_tracker_module(size_t values) {
	auto put16 = [](std::vector<char> &out, size_t at, uint32_t value) {
		out[at] = static_cast<char>(value & 0xff);
		out[at + 1] = static_cast<char>((value >> 8) & 0xff);
	};
	auto put32 = [&](std::vector<char> &out, size_t at, uint32_t value) {
		put16(out, at, value & 0xffff);
		put16(out, at + 2, value >> 16);
	};
	constexpr size_t kOrders = 2; // the order, then the end marker
	constexpr size_t kSampleOffsets = 0xC0 + kOrders;
	constexpr size_t kPatternOffsets = kSampleOffsets + 4;
	constexpr size_t kSampleHeader = kPatternOffsets + 4;
	constexpr size_t kPattern = kSampleHeader + 80;
	std::vector<char> out(kPattern, 0);
	std::memcpy(out.data(), "IMPM", 4);
	std::memcpy(out.data() + 4, "quenor it", 9);
	put16(out, 0x20, kOrders);
	put16(out, 0x24, 1);      // samples
	put16(out, 0x26, 1);      // patterns
	put16(out, 0x28, 0x214);  // made by / compatible with
	put16(out, 0x2A, 0x214);
	put16(out, 0x2C, 1 | 8);  // stereo, linear slides
	out[0x30] = static_cast<char>(128); // global volume
	out[0x31] = 48;           // mixing volume
	out[0x32] = 6;            // speed
	out[0x33] = 125;          // tempo
	out[0x34] = static_cast<char>(128);
	for (size_t channel = 0; channel < 64; ++channel) {
		out[0x40 + channel] = 32; // centre
		out[0x80 + channel] = 64;
	}
	out[0xC1] = static_cast<char>(255);
	put32(out, kSampleOffsets, kSampleHeader);
	put32(out, kPatternOffsets, kPattern);

	// Row 0, channel 0: C-5 with sample 1; 63 empty rows.
	std::vector<char> rows = {static_cast<char>(0x81), 3, 60, 1, 0};
	rows.resize(rows.size() + 63, 0);
	std::vector<char> pattern(8, 0);
	put16(pattern, 0, static_cast<uint32_t>(rows.size()));
	put16(pattern, 2, 64);
	out.insert(out.end(), pattern.begin(), pattern.end());
	out.insert(out.end(), rows.begin(), rows.end());

	const size_t data = out.size();
	std::memcpy(out.data() + kSampleHeader, "IMPS", 4);
	out[kSampleHeader + 0x11] = 64;    // global volume
	out[kSampleHeader + 0x12] = 1 | 8; // present, compressed
	out[kSampleHeader + 0x13] = 64;    // volume
	std::memcpy(out.data() + kSampleHeader + 0x14, "stepped square", 14);
	out[kSampleHeader + 0x2E] = 1;     // signed values
	out[kSampleHeader + 0x2F] = 32;
	put32(out, kSampleHeader + 0x30, static_cast<uint32_t>(values));
	put32(out, kSampleHeader + 0x3C, 8363);
	put32(out, kSampleHeader + 0x48, static_cast<uint32_t>(data));

	// The block: its byte count, then the deltas as 9-bit codes, least significant bit first.
	std::vector<char> bits;
	uint32_t pending = 0;
	int pending_bits = 0;
	int8_t previous = 0;
	for (const int8_t value : impulse_tracker_sample(values)) {
		pending |= uint32_t(static_cast<uint8_t>(value - previous)) << pending_bits;
		previous = value;
		for (pending_bits += 9; pending_bits >= 8; pending_bits -= 8, pending >>= 8)
			bits.push_back(static_cast<char>(pending & 0xff));
	}
	if (pending_bits > 0)
		bits.push_back(static_cast<char>(pending & 0xff));
	std::vector<char> block(2, 0);
	put16(block, 0, static_cast<uint32_t>(bits.size()));
	out.insert(out.end(), block.begin(), block.end());
	out.insert(out.end(), bits.begin(), bits.end());
	return out;
}

// `seconds` of a chord per channel, encoded as Ogg Vorbis by libvorbisenc (variable bit rate at
// the given quality). Empty when the encoder refuses the parameters.
inline std::vector<char> encode_ogg_vorbis(int channels, long rate, double seconds, float quality = 0.3f,
	size_t comment_bytes = 0) {
	std::vector<char> out;
	vorbis_info info;
	vorbis_info_init(&info);
	if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
		vorbis_info_clear(&info);
		return out;
	}
	vorbis_comment comment;
	vorbis_comment_init(&comment);
	vorbis_comment_add_tag(&comment, "TITLE", "Quenor test tone");
	if (comment_bytes) {
		// A long comment pushes the headers past the first bytes of the file.
		std::string padding(comment_bytes, 'x');
		vorbis_comment_add_tag(&comment, "PADDING", padding.c_str());
	}
	vorbis_dsp_state dsp;
	vorbis_block block;
	vorbis_analysis_init(&dsp, &info);
	vorbis_block_init(&dsp, &block);
	ogg_stream_state stream;
	ogg_stream_init(&stream, 1234);

	auto write_page = [&out](const ogg_page &page) {
		out.insert(out.end(), reinterpret_cast<const char *>(page.header), reinterpret_cast<const char *>(page.header) + page.header_len);
		out.insert(out.end(), reinterpret_cast<const char *>(page.body), reinterpret_cast<const char *>(page.body) + page.body_len);
	};

	ogg_packet header, header_comment, header_code;
	vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
	ogg_stream_packetin(&stream, &header);
	ogg_stream_packetin(&stream, &header_comment);
	ogg_stream_packetin(&stream, &header_code);
	ogg_page page;
	while (ogg_stream_flush(&stream, &page) != 0)
		write_page(page);

	const long total = static_cast<long>(seconds * rate);
	const long chunk = 1024;
	long done = 0;
	bool eos = false;
	while (!eos) {
		const long count = std::min(chunk, total - done);
		if (count > 0) {
			float **buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
			for (long i = 0; i < count; ++i) {
				const double t = static_cast<double>(done + i) / rate;
				for (int c = 0; c < channels; ++c) {
					const double base = 220.0 * (c + 1);
					buffer[c][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * base * t) + 0.2 * std::sin(2 * M_PI * base * 1.5 * t + c));
				}
			}
			vorbis_analysis_wrote(&dsp, static_cast<int>(count));
			done += count;
		} else {
			vorbis_analysis_wrote(&dsp, 0);
		}
		while (vorbis_analysis_blockout(&dsp, &block) == 1) {
			vorbis_analysis(&block, nullptr);
			vorbis_bitrate_addblock(&block);
			ogg_packet packet;
			while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
				ogg_stream_packetin(&stream, &packet);
				while (!eos && ogg_stream_pageout(&stream, &page) != 0) {
					write_page(page);
					if (ogg_page_eos(&page))
						eos = true;
				}
			}
		}
		if (count <= 0 && !eos) {
			while (ogg_stream_flush(&stream, &page) != 0) {
				write_page(page);
				if (ogg_page_eos(&page))
					eos = true;
			}
			eos = true;
		}
	}
	ogg_stream_clear(&stream);
	vorbis_block_clear(&block);
	vorbis_dsp_clear(&dsp);
	vorbis_comment_clear(&comment);
	vorbis_info_clear(&info);
	return out;
}

} // namespace qn_test
