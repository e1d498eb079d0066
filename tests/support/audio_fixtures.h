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
