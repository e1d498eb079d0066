// Shader builds through the renderer: the parse job, CreateShader with its %include expansion,
// the compile job, the compiled values and the built-in variable names.

#include "core/core_archive.h"
#include "engine/renderer/gpu_shader.h"
#include "engine/renderer/renderer.h"
#include "engine/shader/shader.h"
#include "engine/shader/shader_builtins.h"
#include "foundation/core_signals.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"

#include "tests/support/recording_renderer.h"
#include "tests/support/shader_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A compiler that keeps what it was given and gives the shader one value per input, as a
// back-end's compiler does.
class TestCompiler : public qn::GpuShaderCompiler {
public:
	// Builds a list parallel to the inputs, so values[i] belongs to inputs[i], and installs it in
	// the shader. The values are set even when succeed is false; only the returned result tells
	// the renderer that the compile failed.
	bool Compile(qn::Renderer &renderer, std::shared_ptr<qn::GpuShader> shader,
		std::shared_ptr<qn::ShaderVariableTable> variables, const std::string &vertex,
		const std::string &pixel) override {
		std::vector<qn::ShaderValue> values(variables->inputs.size());
		for (size_t i = 0; i < values.size(); ++i)
			qn::LoadShaderValue(values[i], renderer, variables->inputs[i]->type, variables->inputs[i]->default_value.get());
		shader->SetCompiledValues(variables, std::move(values));
		// Taken only for the recorded fields, after the values are installed, because a test
		// thread may read them while a worker compiles.
		std::lock_guard<std::mutex> lock(mutex);
		// One string shows both stages, with the bar marking where the vertex text ends.
		texts.push_back(vertex + "|" + pixel);
		thread = qn::GetThreadName(qn::GetCurrentThreadId());
		return succeed;
	}
	std::mutex mutex;
	std::vector<std::string> texts;
	std::string thread;
	bool succeed = true;
};

// Converts a program into its first variant's stage code, or refuses when told to.
class BuildRenderer : public qn_test::RecordingRenderer {
public:
	bool ConvertShaderSource(qn::Shader &program, std::string &vertex, std::string &pixel) override {
		std::lock_guard<std::mutex> lock(convert_mutex);
		convert_thread = qn::GetThreadName(qn::GetCurrentThreadId());
		// Counted before the refusal, so a count of 0 means that conversion was never reached.
		++conversions;
		if (refuse || program.variants.empty())
			return false;
		// Stage 0 gives the vertex text and stage 1 the pixel text, each with its global part
		// first. The texts are copied as they stand, so any expanded include the compiler sees was
		// not expanded here.
		const auto &stages = program.variants[0]->stages;
		vertex = stages[0].global + stages[0].source;
		pixel = stages[1].global + stages[1].source;
		return true;
	}
	std::mutex convert_mutex;
	std::string convert_thread;
	int conversions = 0;
	bool refuse = false;
};

class ShaderBuildFixture : public testing::Test {
protected:
	// The task system is installed but not started, so jobs run on the calling thread unless a
	// test calls startup.
	void SetUp() override {
		previous_signals = qn::g_core_signals;
		previous_system = qn::g_task_system;
		qn::g_core_signals = &signals;
		qn::g_task_system = &system;
		renderer = std::make_shared<BuildRenderer>();
		auto owned = std::make_unique<TestCompiler>();
		// The renderer takes ownership below. This plain pointer is good only while the renderer
		// keeps that compiler, so a test that resets shader_compiler must not use it afterwards.
		compiler = owned.get();
		renderer->shader_compiler = std::move(owned);
	}
	void TearDown() override {
		// Workers stop first, since a running job may still use the renderer. The renderer then
		// goes while the globals still point at this fixture's signals and task system, and only
		// after that are the old ones put back.
		system.shutdown();
		renderer.reset();
		qn::g_core_signals = previous_signals;
		qn::g_task_system = previous_system;
	}

	qn_test::ShaderEnvironment env;
	qn::CoreSignals signals;
	qn::task_system system;
	std::shared_ptr<BuildRenderer> renderer;
	TestCompiler *compiler = nullptr;
	qn::CoreSignals *previous_signals = nullptr;
	qn::task_system *previous_system = nullptr;
};

using ShaderBuild = ShaderBuildFixture;
using ShaderBuildThreads = ShaderBuildFixture;

// Includes appear in a vertex source and in a pixel global part, with and without spaces inside
// the parentheses, so both places and both spellings are expanded by one build.
const char *const kProgram = "in { vec4 tint = vec4(1, 2, 3, 4); tex2D map = \"maps/a.png\" [filter: nearest]; }\n"
                             "variant {\n"
                             " vertex { source %{V %include(\"part.i\")%} }\n"
                             " pixel { global %{%include( \"part.i\" )%} source %{P%} }\n"
                             "}\n";

TEST_F(ShaderBuild, SourceBecomesAReadyProgramWithIncludesExpanded) {
	env.Put("part.i", "[part]");
	// The bytes need not decode: the test compares texture objects and sampling settings, not
	// pixels.
	env.Put("maps/a.png", "not really a picture");
	auto shader = renderer->NewShaderFromSource("prog", kProgram, false);
	ASSERT_TRUE(shader);
	EXPECT_TRUE(shader->IsReady());
	ASSERT_EQ(compiler->texts.size(), 1u);
	// With part.i holding "[part]", the vertex source becomes "V [part]" and the pixel text is the
	// global "[part]" followed by "P", each piece ending in a newline.
	EXPECT_EQ(compiler->texts[0], "V [part]\n|[part]\nP\n");

	// Values by name: the numbers of the default, the texture loaded from the declared path with
	// the declared sampling.
	qn::ShaderValue *tint = shader->FindValue("tint");
	ASSERT_TRUE(tint);
	EXPECT_FLOAT_EQ(tint->data[3].f, 4.0f);
	qn::ShaderValue *map = shader->FindValue("map");
	ASSERT_TRUE(map);
	ASSERT_TRUE(map->texture);
	// Loading the same path again answers the cached object, which shows that the value was filled
	// through the renderer's texture cache.
	EXPECT_EQ(map->texture, renderer->LoadTexture("maps/a.png", true));
	EXPECT_EQ(map->config.GetMinFilter(), qn::TextureFilter::Nearest);
	// Lookup by name is case-sensitive, and a shader that has no compiled values answers null.
	EXPECT_EQ(shader->FindValue("Tint"), nullptr);
	EXPECT_EQ(renderer->NewShader("never compiled")->FindValue("tint"), nullptr);
}

TEST_F(ShaderBuild, CoreProgramsLoadFromTheCoreArchive) {
	ASSERT_TRUE(qn::MountCoreResources());
	for (const char *name : {"single_texture_2d", "single_texture", "single_texture_color", "single_color", "simple"}) {
		const std::string path = std::string("@core/shaders/") + name + ".isl";
		auto shader = renderer->LoadShader(path, true);
		ASSERT_TRUE(shader) << path;
		EXPECT_TRUE(shader->IsReady()) << path;
		EXPECT_EQ(renderer->LoadShader(path, true), shader);
	}
	// The textured ones declare the texture the immediate drawing sets.
	EXPECT_TRUE(renderer->LoadShader("@core/shaders/single_texture.isl", true)->FindValue("u_tex"));
	EXPECT_FALSE(renderer->LoadShader("@core/shaders/simple.isl", true)->FindValue("u_tex"));
	// Five programs give five compiles, so the repeated loads above all came from the cache.
	EXPECT_EQ(compiler->texts.size(), 5u);
	EXPECT_EQ(renderer->LoadShader("@core/shaders/none.isl", true), nullptr);
}

TEST_F(ShaderBuild, CreatingTheSameProgramTwiceGivesTheSameTexts) {
	env.Put("part.i", "[part]");
	auto program = std::make_shared<qn::Shader>();
	program->name = "prog";
	ASSERT_TRUE(qn::ParseShaderSource(*program, kProgram));
	auto shader = renderer->NewShader("prog");
	// Calling CreateShader directly skips the parse job. Both calls share one program object, so a
	// first build that left changes in it could show up as a different second text.
	renderer->CreateShader(shader, program);
	renderer->CreateShader(shader, program);
	ASSERT_EQ(compiler->texts.size(), 2u);
	EXPECT_EQ(compiler->texts[0], compiler->texts[1]);
	EXPECT_TRUE(shader->IsReady());
	// Each creation frees the back-end shader first, even the first one, when nothing has been
	// compiled yet.
	EXPECT_EQ(renderer->CountCalls("FreeShader prog"), 2u);
}

TEST_F(ShaderBuild, FailuresEndFailedWithOneNotification) {
	const struct {
		const char *source;
		bool refuse_conversion;
		bool compile;
		bool ready;
	} cases[] = {
		{"variant {", false, true, false},
		{"variant { }", true, true, false},
		{"variant { }", false, false, false},
		{"variant { }", false, true, true},
	};
	// In table order, the build fails in parsing, in conversion and in compiling, and the last
	// case succeeds as the control.
	for (const auto &c : cases) {
		renderer->refuse = c.refuse_conversion;
		compiler->succeed = c.compile;
		auto shader = renderer->NewShader("s");
		int notified = 0;
		// Registered before the job starts, so a second notification from a later step would be
		// counted too.
		shader->CallWhenDone([&] { ++notified; });
		qn::ParseShaderJob(renderer, shader, "s", c.source);
		EXPECT_TRUE(shader->IsDone()) << c.source;
		EXPECT_EQ(shader->IsReady(), c.ready) << c.source;
		EXPECT_EQ(notified, 1) << c.source;
	}
}

TEST_F(ShaderBuild, WithoutACompilerNothingIsConverted) {
	renderer->shader_compiler.reset();
	auto shader = renderer->NewShaderFromSource("s", "variant { }", false);
	// The build stops without reaching an end state, so code waiting on CallWhenDone would not be
	// told. The single FreeShader call shows that creation had begun.
	EXPECT_FALSE(shader->IsDone());
	EXPECT_EQ(renderer->conversions, 0);
	EXPECT_EQ(renderer->CountCalls("FreeShader s"), 1u);
}

TEST_F(ShaderBuild, CachedSourcesAreParsedOnce) {
	auto first = renderer->NewShaderFromSource("cached", "variant { }", true);
	// This source does not parse. Getting the first, ready shader back shows that the cache goes
	// by name and leaves the new text unread.
	auto second = renderer->NewShaderFromSource("cached", "variant {", true);
	EXPECT_EQ(first, second);
	EXPECT_TRUE(first->IsReady());
	EXPECT_EQ(compiler->texts.size(), 1u);
	// Without caching, a new shader is made even though the name is already held.
	EXPECT_NE(renderer->NewShaderFromSource("cached", "variant { }", false), first);
}

TEST_F(ShaderBuild, LoadShaderValueByType) {
	qn::ShaderSourceValue source;
	for (int i = 0; i < 16; ++i)
		source.data[i].f = static_cast<float>(i + 1);
	source.config.SetWrapU(qn::TextureUV::Mirror);
	const struct {
		// The words column is how many leading words are copied from the default. A float_ still
		// takes four, a mat3 takes nine, and a texture takes none.
		qn::ShaderType type;
		int words;
	} cases[] = {{qn::ShaderType::vec4, 4}, {qn::ShaderType::float_, 4}, {qn::ShaderType::mat3, 9},
		{qn::ShaderType::mat4, 16}, {qn::ShaderType::tex2D, 0}};
	for (const auto &c : cases) {
		qn::ShaderValue out;
		// A leftover in the last word shows that words past the copied ones are cleared; only mat4
		// overwrites it with 16.
		out.data[15].f = -1.0f;
		qn::LoadShaderValue(out, *renderer, c.type, &source);
		for (int i = 0; i < 16; ++i)
			EXPECT_EQ(out.data[i].f, i < c.words ? static_cast<float>(i + 1) : 0.0f) << int(c.type) << " word " << i;
		const bool texture = c.type == qn::ShaderType::tex2D;
		// Sampling settings are taken over for the texture type only; the others keep the default
		// Clamp although the source says Mirror.
		EXPECT_EQ(out.config.GetWrapU(), texture ? qn::TextureUV::Mirror : qn::TextureUV::Clamp);
		EXPECT_FALSE(out.texture);
	}
	qn::ShaderValue out;
	out.data[0].i = 5;
	// An input without a default gets zeros, not whatever the value held before.
	qn::LoadShaderValue(out, *renderer, qn::ShaderType::vec4, nullptr);
	EXPECT_EQ(out.data[0].i, 0);
}

TEST(ShaderBuiltins, NamesAndTypes) {
	EXPECT_EQ(qn::GetBuiltinUniformName(0), "vClock");
	EXPECT_EQ(qn::GetBuiltinUniformName(52), "vTerrainPatchSize");
	EXPECT_EQ(qn::GetBuiltinAttributeName(0), "vPosition");
	EXPECT_EQ(qn::GetBuiltinAttributeName(16), "vInstancePickingId");
	// One past the last attribute comes uniform 0, so the two kinds follow each other in one
	// numbering.
	EXPECT_EQ(qn::GetBuiltinAttributeName(17), "vClock");
	EXPECT_EQ(qn::GetBuiltinVariable(56).array_size, 6);
	EXPECT_EQ(qn::GetBuiltinVariable(62).array_size, 48);
	EXPECT_EQ(qn::GetBuiltinVariable(63).array_size, 48);
	EXPECT_EQ(qn::GetBuiltinVariable(58).type, qn::ShaderType::texShadow);
	EXPECT_EQ(qn::GetBuiltinVariable(19).type, qn::ShaderType::int_);
	// Counting over the whole table proves that the three ids checked above are the only arrays.
	int arrays = 0;
	for (uint8_t id = 0; id < qn::kBuiltinCount; ++id)
		arrays += qn::GetBuiltinVariable(id).array_size != 0;
	EXPECT_EQ(arrays, 3);
}

TEST_F(ShaderBuildThreads, ParseOnTheLastWorkerCompileOnTheRenderThread) {
	ASSERT_TRUE(system.startup(3));
	auto shader = renderer->NewShaderFromSource("threads", "variant { }", false);
	std::atomic<bool> done{false};
	shader->CallWhenDone([&] { done = true; });
	// The wait is bounded at 5000 sleeps of at least a millisecond, so a build that never finishes
	// fails the check below and does not hang the run.
	for (int i = 0; i < 5000 && !done; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_TRUE(shader->IsReady());
	// The names were written on worker threads, so they are read under the same locks.
	std::lock_guard<std::mutex> convert_lock(renderer->convert_mutex);
	// Three workers are numbered 0 to 2: parsing and conversion use the last, compiling uses
	// worker 0, the render thread.
	EXPECT_EQ(renderer->convert_thread, "Task worker #2");
	std::lock_guard<std::mutex> lock(compiler->mutex);
	EXPECT_EQ(compiler->thread, "Task worker #0");
}

TEST_F(ShaderBuildThreads, FindValueWhileTheProgramIsCompiledAgain) {
	auto program = std::make_shared<qn::Shader>();
	ASSERT_TRUE(qn::ParseShaderSource(*program, "in { float a = 1; float b = 2; }\nvariant { }"));
	auto shader = renderer->NewShader("values");
	// The lookup itself races with the compile installing new values; the address it returns is
	// only good until the next compile, so the reader does not look through it.
	std::atomic<bool> stop{false};
	std::atomic<int> found{0};
	std::thread reader([&] {
		while (!stop)
			found += shader->FindValue("b") != nullptr;
	});
	for (int i = 0; i < 2000; ++i)
		compiler->Compile(*renderer, shader, program->variables, "", "");
	// The reader must be stopped and joined before the lookups below, and before the locals it
	// captures go away.
	stop = true;
	reader.join();
	ASSERT_TRUE(shader->FindValue("b"));
	EXPECT_EQ(shader->FindValue("b")->data[0].f, 2.0f);
	// Values lie next to each other in declaration order, so b sits directly after a.
	EXPECT_EQ(shader->FindValue("a") + 1, shader->FindValue("b"));
}

} // namespace
