#pragma once

#include "picture/picture_codec.h"

namespace qn {

// The "STB" picture codec over stb_image and stb_image_write.
//
// Loads PNG, JPEG, TGA, BMP, GIF (first frame), PSD and HDR into the nearest picture format:
// Gray8 for gray images, RGBA32 for colour ones and for gray ones with transparency, RGBA64 for
// 16-bit PNGs, RGBA128F for HDR. A refused file gets its reason reported to LoadPicture.
// Saves in the file format that the parameters "format: tga" (or bmp, jpg, jpeg, png) choose.
// Without a "format:" setting the extension of the file written into chooses (".tga", ".bmp",
// ".jpg" or ".jpeg", any letter case), where its handle knows its name: SavePicture's does, as
// do native files; any other name or handle gets PNG. Unknown keys are ignored; an unknown
// format or a setting without its colon refuses the save. Pictures of formats that convert to
// RGB24 or RGBA32 are converted first.
class StbPictureCodec : public PictureCodec {
public:
	static constexpr const char *kName = "STB";

	bool Load(FileHandle &file, Picture &picture) override;
	bool Save(FileHandle &file, const Picture &picture, const std::string &parameters) override;
	std::string GetName() override { return kName; }
	std::vector<std::string> GetExtensions() override;
};

// Adds an "STB" codec to the process-wide list; false when one of that name is listed already.
bool RegisterStbPictureCodec();

} // namespace qn
