// The example host run as a program: it opens the OpenGL renderer without a display, draws its
// frame and writes quenor_frame.png, which matches the reference.

#include "tests/plugins/gles_backend/gl_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(ExampleHost, DrawsAndWritesItsFrame) {
#ifndef QN_EXAMPLE_HOST
	GTEST_SKIP() << "the examples are not built";
#else
	const std::filesystem::path folder =
		std::filesystem::temp_directory_path() / ("quenor_host_test_" + std::to_string(getpid()));
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY '" + std::string(QN_EXAMPLE_HOST) +
		"' > host.log 2>&1";
	const int status = std::system(command.c_str());
	std::ifstream log_file(folder / "host.log");
	std::ostringstream log;
	log << log_file.rdbuf();
	if (log.str().find("renderer did not open") != std::string::npos && !qn_test::DisplayRequired()) {
		std::filesystem::remove_all(folder);
		GTEST_SKIP() << "no OpenGL here";
	}
	EXPECT_EQ(status, 0) << log.str();
	const std::string frame = (folder / "quenor_frame.png").string();
	EXPECT_NE(log.str().find("Frame written to " + frame), std::string::npos) << log.str();

	qn::Picture picture;
	int width = 0, height = 0, components = 0;
	stbi_uc *pixels = stbi_load(frame.c_str(), &width, &height, &components, 4);
	ASSERT_NE(pixels, nullptr) << log.str();
	picture = qn::Picture(uint16_t(width), uint16_t(height), qn::PictureFormat::RGBA32, pixels);
	stbi_image_free(pixels);
	EXPECT_TRUE(qn_test::MatchesGolden(picture, "quenor_frame", qn_test::kGoldenMax, qn_test::kGoldenMean));
	std::filesystem::remove_all(folder);
#endif
}

} // namespace
