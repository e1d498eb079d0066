#pragma once

// What the shader-language code reads of the engine, for one test: a type registry with the
// shader types, a memory file system at the root and a log whose lines the test can take.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/shader/shader_types.h"
#include "foundation/log.h"
#include "files/file_system.h"
#include "files/memory_file_driver.h"
#include "reflection/type_registry.h"

namespace qn_test {

class ShaderEnvironment {
public:
	ShaderEnvironment() {
		saved_registry = qn::g_type_registry;
		saved_files = qn::g_file_system;
		saved_log = qn::g_log_system;
		qn::RegisterShaderTypes(registry);
		log.SetOutput(&Capture);
		qn::g_type_registry = &registry;
		qn::g_file_system = &files;
		qn::g_log_system = &log;
		files.Mount(memory);
		TakeLog();
	}
	~ShaderEnvironment() {
		qn::g_type_registry = saved_registry;
		qn::g_file_system = saved_files;
		qn::g_log_system = saved_log;
	}
	ShaderEnvironment(const ShaderEnvironment &) = delete;
	ShaderEnvironment &operator=(const ShaderEnvironment &) = delete;

	void Put(const std::string &name, const std::string &bytes) {
		auto handle = memory->Open(name, qn::FileMode::Write);
		if (handle)
			handle->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
	}

	// The lines logged since the last call, each as "level: message".
	static std::vector<std::string> TakeLog() {
		std::lock_guard<std::mutex> lock(Mutex());
		std::vector<std::string> out;
		out.swap(Lines());
		return out;
	}

	qn::TypeRegistry registry;
	qn::FileSystem files;
	std::shared_ptr<qn::MemoryFileDriver> memory = std::make_shared<qn::MemoryFileDriver>();
	qn::LogSystem log;

private:
	static std::mutex &Mutex() {
		static std::mutex mutex;
		return mutex;
	}
	static std::vector<std::string> &Lines() {
		static std::vector<std::string> lines;
		return lines;
	}
	static void Capture(const std::string &, const std::string &message, const std::string &level,
		const std::string &, int32_t, bool) {
		std::lock_guard<std::mutex> lock(Mutex());
		Lines().push_back(level + ": " + message);
	}

	qn::TypeRegistry *saved_registry = nullptr;
	qn::FileSystem *saved_files = nullptr;
	qn::LogSystem *saved_log = nullptr;
};

} // namespace qn_test
