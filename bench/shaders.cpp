// Parse, %include expansion and GLSL 3.30 conversion of the five core programs, in programs per
// second, beside reading the same files into memory (the anchor). The programs are read through
// the engine's file system from the source tree in both cases.

#include "engine/shader/shader.h"
#include "engine/shader/shader_include.h"
#include "files/file_system.h"
#include "files/std_file_driver.h"
#include "foundation/log.h"
#include "plugins/gles_backend/glsl_generator.h"
#include "reflection/type_registry.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each name is appended to the @core/shaders/ prefix that the Environment constructor mounts. One
// item in the rates below is one of these five programs.
const char *const kCorePrograms[] = {"single_texture_2d.isl", "single_texture.isl", "single_texture_color.isl",
	"single_color.isl", "simple.isl"};

struct Environment {
	// Fills the type registry before publishing it through the global, and mounts the shader
	// directory before a path is read.
	Environment() {
		qn::set_log_level(0);
		qn::RegisterShaderTypes(registry);
		qn::g_type_registry = &registry;
		qn::g_file_system = &files;
		files.MountPrefix(std::make_shared<qn::StdFileDriver>(QN_SOURCE_DIR "/resources/core/shaders", true), "@core/shaders/");
		for (const char *name : kCorePrograms)
			paths.push_back(std::string("@core/shaders/") + name);
	}

	qn::TypeRegistry registry;
	qn::FileSystem files;
	std::vector<std::string> paths;
};

// Built on the first call. Each benchmark calls it ahead of its timed loop, so the setup is not
// measured.
Environment &Env() {
	static Environment environment;
	return environment;
}

void ReadFiles(benchmark::State &state) {
	Environment &env = Env();
	for (auto _ : state) {
		for (const std::string &path : env.paths) {
			// The string is made and freed in each round, so its allocation is part of the
			// anchor's time.
			std::string text = env.files.FileToString(path);
			benchmark::DoNotOptimize(text.data());
		}
	}
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(env.paths.size()));
}
BENCHMARK(ReadFiles);

void ReadParseExpandConvert(benchmark::State &state) {
	Environment &env = Env();
	for (auto _ : state) {
		for (const std::string &path : env.paths) {
			// A new program each time, so no variants of an earlier parse are left in it; its
			// construction and destruction are timed too.
			auto program = std::make_shared<qn::Shader>();
			program->name = path;
			// Returning leaves the loop at once, so no rate is given for a set with a program that
			// failed.
			if (!qn::ParseShaderSource(*program, env.files.FileToString(path))) {
				state.SkipWithError("a core program does not parse");
				return;
			}
			// Both texts of every stage are expanded in place, before the converter reads the
			// program.
			for (auto &variant : program->variants)
				for (auto &stage : variant->stages) {
					qn::ExpandIncludeCalls(stage.global);
					qn::ExpandIncludeCalls(stage.source);
				}
			std::string vertex, pixel;
			qn::ConvertShaderToGLSL(*program, vertex, pixel, qn::GlslLevel330);
			benchmark::DoNotOptimize(pixel.data());
		}
	}
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(env.paths.size()));
}
BENCHMARK(ReadParseExpandConvert);

// The same work on texts already in memory: the cost of the language alone.
void ParseExpandConvert(benchmark::State &state) {
	Environment &env = Env();
	// Read ahead of the timed loop, so what separates this row from ReadParseExpandConvert is
	// mainly the file reading.
	std::vector<std::string> texts;
	for (const std::string &path : env.paths)
		texts.push_back(env.files.FileToString(path));
	for (auto _ : state) {
		for (size_t i = 0; i < texts.size(); ++i) {
			auto program = std::make_shared<qn::Shader>();
			// texts was filled in the order of env.paths, so one index pairs each text with its
			// name.
			program->name = env.paths[i];
			qn::ParseShaderSource(*program, texts[i]);
			for (auto &variant : program->variants)
				for (auto &stage : variant->stages) {
					qn::ExpandIncludeCalls(stage.global);
					qn::ExpandIncludeCalls(stage.source);
				}
			std::string vertex, pixel;
			qn::ConvertShaderToGLSL(*program, vertex, pixel, qn::GlslLevel330);
			benchmark::DoNotOptimize(pixel.data());
		}
	}
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(ParseExpandConvert);

} // namespace

BENCHMARK_MAIN();
