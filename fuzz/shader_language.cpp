// Arbitrary text through the shader-language parser, the %include expander (over a memory file
// system that holds a few fragments, the text itself among them) and the GLSL generator in its
// three dialects.

#include "engine/shader/shader.h"
#include "engine/shader/shader_include.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "foundation/log.h"
#include "plugins/gles_backend/glsl_generator.h"
#include "reflection/type_registry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// Holds what the engine reaches through its global pointers. Those point into this object, so it
// has to outlive every parse and expansion; the entry point keeps it as a static. The memory
// driver is created by its member initialiser, before the constructor body mounts it.
struct Environment {
	Environment() {
		qn::set_log_level(0);
		qn::RegisterShaderTypes(registry);
		qn::g_type_registry = &registry;
		qn::g_file_system = &files;
		files.Mount(memory);
		// These two fragments include each other, one through each include form, and self.i
		// includes itself, giving the expander cycles to deal with. wide.i names one leaf twice
		// and then enters the cycle.
		Put("a.i", "float a() { return 1.0; }\n%include(\"b.i\")");
		Put("b.i", "#include \"a.i\"\nfloat b;");
		Put("self.i", "x %include(\"self.i\")");
		Put("leaf.i", "vec4 leaf;");
		Put("wide.i", "%include(\"leaf.i\")%include(\"leaf.i\")%include(\"a.i\")");
	}
	void Put(const std::string &name, const std::string &bytes) {
		if (auto handle = memory->Open(name, qn::FileMode::Write))
			handle->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
	}

	qn::TypeRegistry registry;
	qn::FileSystem files;
	std::shared_ptr<qn::MemoryFileDriver> memory = std::make_shared<qn::MemoryFileDriver>();
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static Environment environment;
	if (size > (1u << 16))
		return 0;
	const std::string text(reinterpret_cast<const char *>(data), size);
	// Stored before anything is expanded, so the text can include itself as input.i.
	environment.Put("input.i", text);

	auto program = std::make_shared<qn::Shader>();
	program->name = "fuzz.isl";
	qn::ParseShaderSource(*program, text);
	for (auto &variant : program->variants)
		for (auto &stage : variant->stages) {
			qn::ExpandIncludeCalls(stage.global);
			qn::ExpandIncludeCalls(stage.source);
		}
	// Expansion works in place, so it gets a copy. The whole text is expanded even when the parser
	// found no variants.
	std::string raw = text;
	qn::ExpandIncludeCalls(raw);
	// Runs after the stages were expanded, so the generator sees the text with its includes
	// already handled.
	if (!program->variants.empty()) {
		std::string vertex, pixel;
		for (int32_t level = 0; level < 3; ++level)
			qn::ConvertShaderToGLSL(*program, vertex, pixel, level);
	}
	return 0;
}
