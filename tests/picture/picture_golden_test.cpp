// Drawing checked against a reference picture: paths with fills, strokes, caps and joins,
// translucent fills, clipping, and scaled and mirrored blits.
//
// The reference is tests/data/pictures/shapes.png; QN_UPDATE_GOLDEN=1 rewrites it from what the
// test draws (look at the new picture before committing it).

#include "codecs/stb_picture_codec.h"
#include "files/file_system.h"
#include "files/std_file_driver.h"
#include "picture/picture.h"
#include "picture/picture_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using qn::Picture;
using qn::PictureFilter;
using qn::PictureFormat;

namespace {

// Draws one fixed scene in memory and compares its bytes with those of the stored picture, within
// a small tolerance. The order of calls in the scene matters, because pen, fill and join settings
// carry over from shape to shape and later shapes cover earlier ones. The test reaches files and
// codecs through two globals, which it points at local objects and puts back at the end.
Picture Checker() {
	Picture checker(4, 4, PictureFormat::RGBA32);
	for (uint16_t y = 0; y < 4; ++y)
		for (uint16_t x = 0; x < 4; ++x)
			checker.PutPixel(x, y, (x + y) % 2 ? qn::Color(1, 0.8f, 0, 1) : qn::Color(0.1f, 0.1f, 0.6f, 1));
	return checker;
}

Picture DrawShapes() {
	Picture picture(160, 120, PictureFormat::RGBA32);
	picture.Clear({0.9f, 0.9f, 0.9f, 1});

	picture.SetFillColor({1, 0.2f, 0.1f, 1});
	picture.SetPenColor({0, 0, 0.8f, 1});
	picture.SetPenWidth(3);
	picture.SetLineJoin(qn::RoundJoin);
	picture.DrawEllipse(50, 40, 35, 25);

	// Pen mode 0 leaves out the stroke, so only the half transparent fill is laid over the
	// ellipse.
	picture.SetPenMode(0);
	picture.SetFillColor({0.1f, 0.8f, 0.2f, 0.5f});
	picture.DrawRoundedRect(70, 30, 150, 100, 12);

	picture.SetPenMode(1);
	// The fill stays off for the line and the open path below, which would otherwise be filled as
	// a triangle.
	picture.SetFillMode(0);
	picture.SetPenColor({0, 0, 0, 1});
	picture.SetPenWidth(5);
	picture.SetLineCap(qn::RoundCap);
	picture.DrawLine(10, 110, 150, 70);

	picture.SetPenWidth(2);
	picture.SetLineJoin(qn::MiterJoin);
	picture.MoveTo(20, 70);
	picture.LineTo(40, 95);
	picture.LineTo(60, 70);
	picture.DrawPath(); // open: caps at both ends, one miter join

	const Picture checker = Checker();
	picture.Blit(checker, 0, 0, 4, 4, 100, 4, 156, 32, PictureFilter::Bilinear);
	picture.Blit(checker, 4, 0, 0, 4, 4, 4, 36, 36, PictureFilter::Nearest); // mirrored

	// The ellipse spans 110 to 170 across and 70 to 130 down, so this box cuts it on all four
	// sides.
	picture.SetClipRect(120, 80, 159, 119);
	picture.SetFillMode(1);
	picture.SetFillColor({0.5f, 0, 0.5f, 1});
	picture.DrawEllipse(140, 100, 30, 30);
	picture.ResetClip();
	return picture;
}

TEST(PictureGolden, ShapesMatchTheReference) {
	qn::FileSystem fs;
	fs.MountPrefix(std::make_shared<qn::StdFileDriver>(QN_SOURCE_DIR), "src/");
	qn::PictureCodecList codecs;
	auto *previous_fs = qn::g_file_system;
	auto *previous_codecs = qn::g_picture_codecs;
	qn::g_file_system = &fs;
	qn::g_picture_codecs = &codecs;
	ASSERT_TRUE(qn::RegisterStbPictureCodec());

	const Picture drawn = DrawShapes();
	const std::string reference_path = "src/tests/data/pictures/shapes.png";
	// After an update the comparison below still runs, against the file just written.
	if (const char *update = std::getenv("QN_UPDATE_GOLDEN"); update && std::string(update) == "1") {
		EXPECT_TRUE(qn::SavePicture(drawn, reference_path, "STB"));
	}

	Picture reference;
	ASSERT_TRUE(qn::LoadPicture(reference, reference_path));
	// The loop below indexes both pictures with one counter, so sizes and format have to agree
	// first.
	ASSERT_EQ(reference.width, drawn.width);
	ASSERT_EQ(reference.height, drawn.height);
	ASSERT_EQ(reference.format, PictureFormat::RGBA32);
	int max_difference = 0;
	double total = 0;
	for (size_t i = 0; i < drawn.data.size(); ++i) {
		const int difference = std::abs(int(drawn.data[i]) - int(reference.data[i]));
		max_difference = std::max(max_difference, difference);
		total += difference;
	}
	// The picture has 160 x 120 x 4 = 76800 bytes, so a mean of 0.05 allows a summed difference of
	// 3840.
	const double mean = total / double(drawn.data.size());
	EXPECT_LE(max_difference, 2);
	EXPECT_LE(mean, 0.05);
	if (max_difference > 2 || mean > 0.05) {
		const std::string actual = (std::filesystem::temp_directory_path() / "qn_shapes_actual.png").string();
		// The temporary directory is not under the "src/" prefix, so the save goes through a file
		// system with an unprefixed driver.
		qn::FileSystem out;
		out.Mount(std::make_shared<qn::StdFileDriver>());
		qn::g_file_system = &out;
		qn::SavePicture(drawn, actual, "STB");
		ADD_FAILURE() << "the picture drawn is in " << actual;
	}
	qn::g_file_system = previous_fs;
	qn::g_picture_codecs = previous_codecs;
}

} // namespace
