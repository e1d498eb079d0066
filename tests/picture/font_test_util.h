#pragma once

// The file systems the font tests read fonts from: the embedded core archive (with the default
// font) on "@core/", and a memory folder on "mem/" that counts how often each file is opened.

#include "core/core_archive.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "picture/font_engine.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qn_test {

class CountingMemoryDriver : public qn::MemoryFileDriver {
public:
	std::shared_ptr<qn::FileHandle> Open(const std::string &name, qn::FileMode mode) override {
		if (mode == qn::FileMode::Read)
			++reads[name];
		return qn::MemoryFileDriver::Open(name, mode);
	}
	std::map<std::string, int> reads;
};

class FontFiles : public testing::Test {
protected:
	void SetUp() override {
		ASSERT_TRUE(qn::MountCoreResources());
		fs.MountPrefix(memory, "mem/");
		ASSERT_TRUE(fs.FileToData(qn::DefaultFontPath, default_font));
		ASSERT_GT(default_font.size(), 1000u);
	}

	void WriteFile(const std::string &path, const std::vector<char> &bytes) {
		ASSERT_TRUE(fs.DataToFile(path, bytes));
		memory->reads.clear();
	}

	qn::FileSystem fs;
	ScopedGlobal<qn::FileSystem *> file_system_swap{qn::g_file_system, &fs};
	std::shared_ptr<CountingMemoryDriver> memory = std::make_shared<CountingMemoryDriver>();
	std::vector<char> default_font;
};

} // namespace qn_test
