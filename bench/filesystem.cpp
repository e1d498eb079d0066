// Reading every entry of a zip through the file system, against the same reads through raw
// minizip. The archive (a few hundred files, about 40 MB: mostly deflated text-like data, a
// quarter stored incompressible data) is generated at start into a temporary folder.

#include "foundation/log.h"
#include "files/file_system.h"
#include "files/std_file_driver.h"
#include "files/zip_file_driver.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unzip.h>
#include <vector>
#include <zip.h>

namespace {

// Generates the zip in the constructor and deletes its folder in the destructor. The names are
// kept in the order written, and total_bytes counts uncompressed data, so both benchmarks report
// throughput in bytes delivered, not in bytes read from the archive.
struct Archive {
	std::string folder;
	std::string path;
	std::vector<std::string> names;
	int64_t total_bytes = 0;

	Archive() {
		std::string pattern = (std::filesystem::temp_directory_path() / "qn_bench_fs_XXXXXX").string();
		// mkdtemp replaces the six X characters in place, so it needs a writable string, which
		// then holds the path of the new folder.
		if (!mkdtemp(pattern.data()))
			std::abort();
		folder = pattern;
		path = folder + "/bench.zip";
		// The fixed seed makes the archive's contents the same in each run, so results can be
		// compared between runs.
		std::mt19937 random(1234);
		const char *words[] = {"engine", "render", "vertex", "shader", "texture", "float", "matrix", "scene",
			"node", "light", "camera", "(", ")", ";", "{", "}", "=", "+", "0.5", "1.0", "return", "uniform"};
		zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
		for (int i = 0; i < 320; ++i) {
			// Sizes run from 16,384 to 262,143 bytes.
			const size_t size = 16384 + random() % 245760;
			// Entries 3, 7, 11 and so on are stored, 80 of the 320.
			const bool stored = i % 4 == 3;
			std::string data;
			// The last word and its separator can overshoot the size by at most 7 bytes, so the
			// spare 16 avoid a reallocation. The resize below trims the excess.
			data.reserve(size + 16);
			if (stored) {
				while (data.size() < size)
					data.push_back(char(random()));
			} else {
				while (data.size() < size) {
					data += words[random() % (sizeof(words) / sizeof(words[0]))];
					data += (random() % 9 == 0) ? '\n' : ' ';
				}
			}
			data.resize(size);
			// Fifty files to a folder: the last entry, 319, becomes data/6/file319.bin.
			const std::string name = "data/" + std::to_string(i / 50) + "/file" + std::to_string(i) + (stored ? ".bin" : ".txt");
			zip_fileinfo info{};
			zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
				stored ? 0 : Z_DEFAULT_COMPRESSION);
			zipWriteInFileInZip(zf, data.data(), unsigned(data.size()));
			zipCloseFileInZip(zf);
			names.push_back(name);
			total_bytes += int64_t(size);
		}
		// Closing writes the zip's central directory, without which the readers could not open the
		// archive.
		zipClose(zf, nullptr);
	}
	~Archive() {
		std::error_code ignored;
		// The error_code overload reports a failed removal without throwing, which a destructor
		// must not do.
		std::filesystem::remove_all(folder, ignored);
	}
};

Archive &TheArchive() {
	static Archive archive;
	return archive;
}

void BM_FileSystemZipRead(benchmark::State &state) {
	Archive &archive = TheArchive();
	qn::set_log_level(6);
	qn::FileSystem fs;
	auto disk = std::make_shared<qn::StdFileDriver>(archive.folder);
	// The zip driver reads through a handle opened by the disk driver. Only the zip is mounted, so
	// "@zip/data/0/file0.txt" is the entry "data/0/file0.txt".
	auto zip = std::make_shared<qn::ZipFileDriver>(disk->Open("bench.zip", qn::FileMode::Read));
	fs.MountPrefix(zip, "@zip/");
	// The full paths are joined before the loop, which keeps the string building out of the
	// timing.
	std::vector<std::string> paths;
	for (const auto &name : archive.names)
		paths.push_back("@zip/" + name);
	std::vector<char> buffer;
	for (auto _ : state) {
		for (const auto &path : paths) {
			if (!fs.FileToData(path, buffer))
				state.SkipWithError("read failed");
			benchmark::DoNotOptimize(buffer.data());
		}
	}
	state.SetBytesProcessed(state.iterations() * archive.total_bytes);
	state.counters["files"] = double(paths.size());
}

void BM_RawMinizipRead(benchmark::State &state) {
	Archive &archive = TheArchive();
	// Opened once outside the loop, as the mounted archive is, so reading the directory at opening
	// is not timed.
	unzFile unzip = unzOpen64(archive.path.c_str());
	if (!unzip) {
		state.SkipWithError("cannot open archive");
		return;
	}
	std::vector<char> buffer;
	int files = 0;
	for (auto _ : state) {
		files = 0;
		// Steps through the entries in directory order, so no name is looked up, whereas the file
		// system run asks for each entry by its path.
		for (int more = unzGoToFirstFile(unzip); more == UNZ_OK; more = unzGoToNextFile(unzip)) {
			unz_file_info64 info;
			unzGetCurrentFileInfo64(unzip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
			buffer.resize(size_t(info.uncompressed_size));
			// The calls run in order and stop at the first failure. The read must deliver the
			// whole entry in one call, and closing a fully read entry also reports a checksum
			// mismatch.
			if (unzOpenCurrentFile(unzip) != UNZ_OK ||
				unzReadCurrentFile(unzip, buffer.data(), unsigned(buffer.size())) != int(buffer.size()) ||
				unzCloseCurrentFile(unzip) != UNZ_OK)
				state.SkipWithError("read failed");
			benchmark::DoNotOptimize(buffer.data());
			++files;
		}
	}
	unzClose(unzip);
	state.SetBytesProcessed(state.iterations() * archive.total_bytes);
	// The count comes from the last iteration, since it restarts at zero in each one.
	state.counters["files"] = double(files);
}

BENCHMARK(BM_RawMinizipRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileSystemZipRead)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
