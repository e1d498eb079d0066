// Arbitrary bytes as a font file, read through a memory file: the font engine loads it, answers
// glyph boxes, kerning and text rectangles, and pictures draw texts with it.

#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "foundation/log.h"
#include "picture/font_engine.h"
#include "picture/picture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool quiet = (qn::set_log_level(0), true);
	(void)quiet;
	if (size > (1u << 22))
		return 0;
	qn::FileSystem fs;
	auto memory = std::make_shared<qn::MemoryFileDriver>();
	fs.MountPrefix(memory, "mem/");
	if (auto writer = fs.Open("mem/font.ttf", qn::FileMode::Write))
		writer->Write(data, int32_t(size));
	qn::FileSystem *const previous = qn::g_file_system;
	qn::g_file_system = &fs;
	{
		qn::FontEngine font; // the default font is not mounted here: nothing selected
		for (bool hinting : {false, true}) {
			if (!font.LoadFont("mem/font.ttf", hinting))
				break;
			for (float size : {12.f, 31.5f}) {
				font.SetSize(size);
				static const uint32_t codes[] = {0, ' ', 'A', 'V', 'g', 10, 0xE9, 0x20AC, 0xFFFD, 0x1F600, 0x10FFFF};
				for (uint32_t c : codes)
					font.GetGlyphInfo(c);
				float dx = 0, dy = 0;
				for (uint32_t a : codes)
					font.GetKerning(a, 'A', &dx, &dy);
				font.GetTextRect(codes, uint32_t(sizeof(codes) / sizeof(codes[0])), 3, 4);
				static const std::string texts[] = {"AV Wave", "a\nb\n", std::string("\xF0\x9F\x98", 3),
					"\xC3\xA9\xE2\x82\xAC\xFF\x80"};
				qn::Picture picture(64, 32, qn::PictureFormat::RGBA32);
				for (const std::string &text : texts) {
					font.GetTextRect(text, 0, 0);
					picture.DrawText(font, text, 2, 24);
				}
				picture.DrawGlyph(font, 'A', -3.5f, 40);
			}
		}
	}
	qn::g_file_system = previous;
	return 0;
}
