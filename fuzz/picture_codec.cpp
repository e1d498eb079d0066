// The STB picture codec's Load on arbitrary bytes, read through a memory file.

#include "codecs/stb_picture_codec.h"
#include "files/memory_file_driver.h"
#include "foundation/log.h"
#include "picture/picture.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool quiet = [] {
		qn::set_log_level(0);
		return true;
	}();
	(void)quiet;
	auto driver = std::make_shared<qn::MemoryFileDriver>();
	{
		auto writer = driver->Open("input", qn::FileMode::Write);
		writer->Write(data, int32_t(size));
	}
	auto file = driver->Open("input", qn::FileMode::Read);
	qn::StbPictureCodec codec;
	qn::Picture picture;
	if (codec.Load(*file, picture)) {
		// What loaded is a whole picture.
		if (picture.data.size() != size_t(picture.width) * picture.height * size_t(qn::GetBytesPerPixel(picture.format)))
			__builtin_trap();
		picture.Flip(true, true);
	}
	return 0;
}
