/*
 * Loads a small fixture library through the engine's loader and checks symbol lookup, error
 * logging, folder resolution and lifetime. The build passes in the library's folder and file name
 * as macros, and an independent dlopen probe tells whether the module is in the process. The
 * folder for bare names is a setting shared by the whole process, so it is cleared after each
 * test.
 */
#include "platform/services/shared_library.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

const std::string fixture_dir = QN_FIXTURE_LIB_DIR;
const std::string fixture_name = QN_FIXTURE_LIB_NAME;
const std::string fixture_path = fixture_dir + "/" + fixture_name;

using AnswerFn = int (*)();

// Whether the fixture library is in the process now (without loading it).
bool fixture_loaded() {
	// RTLD_NOLOAD gives a handle only if the module is already resident, but that handle counts as
	// a reference. Without the dlclose the probe itself would keep the library loaded and spoil
	// the unload test.
	void *handle = dlopen(fixture_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
	if (handle)
		dlclose(handle);
	return handle != nullptr;
}

class SharedLibrary : public ::testing::Test {
protected:
	void TearDown() override { qn::SetSharedLibraryFolder(""); }
};

TEST_F(SharedLibrary, LoadsByPathAndFindsFunctions) {
	auto library = qn::LoadSharedLibrary(fixture_path);
	ASSERT_TRUE(library);
	auto answer = reinterpret_cast<AnswerFn>(library->GetFunction("qn_fixture_answer"));
	ASSERT_NE(answer, nullptr);
	EXPECT_EQ(answer(), 42);
	EXPECT_NE(library->GetFunction("qn_fixture_value"), nullptr);
}

TEST_F(SharedLibrary, MissingSymbolIsNullWithoutLogging) {
	auto library = qn::LoadSharedLibrary(fixture_path);
	ASSERT_TRUE(library);
	// Both pointers start non-null, so a null afterwards proves that the lookups inside the
	// captured block ran and answered null.
	void *missing = reinterpret_cast<void *>(1), *empty = reinterpret_cast<void *>(1);
	const std::string printed = qn_test::capture_log([&] {
		missing = library->GetFunction("qn_fixture_missing");
		empty = library->GetFunction("");
	});
	EXPECT_EQ(missing, nullptr);
	EXPECT_EQ(empty, nullptr);
	EXPECT_EQ(printed, "");
}

TEST_F(SharedLibrary, MissingFileLogsOneErrorNamingThePath) {
	const std::string cases[] = {fixture_dir + "/no_such_library.so", "/nonexistent/folder/lib.so", ""};
	for (const auto &path : cases) {
		bool loaded = true;
		const std::string printed = qn_test::capture_log([&] { loaded = qn::LoadSharedLibrary(path) != nullptr; });
		EXPECT_FALSE(loaded) << path;
		EXPECT_NE(printed.find("error: LoadSharedLibrary('" + path + "') failed, reason: "), std::string::npos) << printed;
		// The first newline must also be the last character. With an empty log both sides would
		// wrap to the same value, so the search above is what proves that something was printed.
		EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line expected: " << printed;
	}
}

TEST_F(SharedLibrary, NotALibraryFails) {
	// The test program itself is an ELF file, but not a loadable library.
	bool loaded = true;
	qn_test::capture_log([&] { loaded = qn::LoadSharedLibrary("/proc/self/cmdline") != nullptr; });
	EXPECT_FALSE(loaded);
}

TEST_F(SharedLibrary, BareNameIsResolvedAgainstTheStoredFolder) {
	qn_test::capture_log([&] {
		// Without a folder a bare name is looked up in the current folder, which does not hold it.
		EXPECT_FALSE(qn::LoadSharedLibrary(fixture_name));
	});

	// The folder is tried with and without a trailing slash. Each round's library object is
	// released at the end of the round, so the second round loads again.
	for (const std::string &folder : {fixture_dir, fixture_dir + "/"}) {
		EXPECT_TRUE(qn::SetSharedLibraryFolder(folder));
		auto library = qn::LoadSharedLibrary(fixture_name);
		ASSERT_TRUE(library) << folder;
		auto answer = reinterpret_cast<AnswerFn>(library->GetFunction("qn_fixture_answer"));
		ASSERT_NE(answer, nullptr);
		EXPECT_EQ(answer(), 42);
	}

	// An empty folder resets the setting.
	EXPECT_TRUE(qn::SetSharedLibraryFolder(""));
	qn_test::capture_log([&] {
		EXPECT_FALSE(qn::LoadSharedLibrary(fixture_name));
	});
}

TEST_F(SharedLibrary, BareNameNeverUsesTheSystemSearchPath) {
	// The C library is found by the system's search path, but not in our folders.
	ASSERT_TRUE(qn::SetSharedLibraryFolder(fixture_dir));
	bool loaded = true;
	const std::string printed = qn_test::capture_log([&] { loaded = qn::LoadSharedLibrary("libc.so.6") != nullptr; });
	EXPECT_FALSE(loaded);
	EXPECT_NE(printed.find("LoadSharedLibrary('libc.so.6') failed"), std::string::npos) << printed;
}

TEST_F(SharedLibrary, ModuleStaysLoadedUntilEveryObjectIsDeleted) {
	// The last check means something only if no earlier test left the module loaded.
	ASSERT_FALSE(fixture_loaded());
	auto first = qn::LoadSharedLibrary(fixture_path);
	auto second = qn::LoadSharedLibrary(fixture_path);
	ASSERT_TRUE(first);
	ASSERT_TRUE(second);
	EXPECT_NE(first.get(), second.get());
	auto *value = static_cast<int *>(first->GetFunction("qn_fixture_value"));
	ASSERT_NE(value, nullptr);
	// Equal addresses show that both objects share one mapping, so the 7 written through the first
	// must be readable through the second after the first is gone.
	EXPECT_EQ(second->GetFunction("qn_fixture_value"), value); // one module
	*value = 7;

	first.reset();
	EXPECT_TRUE(fixture_loaded());
	EXPECT_EQ(*static_cast<int *>(second->GetFunction("qn_fixture_value")), 7);

	second.reset();
	EXPECT_FALSE(fixture_loaded());
}

} // namespace
