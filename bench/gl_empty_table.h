#pragma once

// The GL back-end's function table pointed at empty functions: what is left of a draw is the
// CPU work on the way to GL. Shared by the benchmarks that measure that work.

#include "engine/shader/shader_types.h"
#include "foundation/log.h"
#include "plugins/gles_backend/gles_backend.h"
#include "reflection/basic_types.h"
#include "reflection/type_registry.h"

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

namespace qn_bench {

template <typename F> struct EmptyGl;
template <typename R, typename... A> struct EmptyGl<R(APIENTRY *)(A...)> {
	static R APIENTRY Call(A...) {
		if constexpr (!std::is_void_v<R>)
			return R{};
	}
};

// Every entry of the table pointed at an empty function of its type.
inline qn::GlFunctions EmptyTable(const qn::GlFunctions &real) {
	qn::GlFunctions empty = real;
#define QN_EMPTY_GL(type, name) empty.name = &EmptyGl<type>::Call;
	QN_GL_FUNCTIONS(QN_EMPTY_GL)
#undef QN_EMPTY_GL
	return empty;
}

// Swaps the empty table in for one benchmark.
class EmptyTableScope {
public:
	explicit EmptyTableScope(qn::GlesBackend &backend) : backend(backend), real(backend.gl) {
		backend.gl = EmptyTable(real);
	}
	~EmptyTableScope() { backend.gl = real; }
	EmptyTableScope(const EmptyTableScope &) = delete;
	EmptyTableScope &operator=(const EmptyTableScope &) = delete;

private:
	qn::GlesBackend &backend;
	qn::GlFunctions real;
};

// The types and the log a back-end needs, installed as the globals with the log kept quiet, and an
// open OpenGL 3.3 back-end drawing into a small offscreen surface (null where this machine has
// no such context).
struct QuietBackend {
	QuietBackend() {
		qn::RegisterBasicTypes(&types);
		qn::RegisterShaderTypes(types);
		qn::g_type_registry = &types;
		log.SetOutput([](const std::string &, const std::string &, const std::string &, const std::string &,
						  int32_t, bool) {});
		qn::g_log_system = &log;
		backend = std::make_shared<qn::GlesBackend>(qn::GlesBackend::ApiOpenGL33);
		if (!backend->Open(false)) {
			std::fprintf(stderr, "no OpenGL 3.3 context here\n");
			backend.reset();
			return;
		}
		backend->SetOutputSurface(backend->NewOffscreenOutputSurface(64, 64));
	}

	qn::TypeRegistry types;
	qn::LogSystem log;
	std::shared_ptr<qn::GlesBackend> backend;
};

} // namespace qn_bench
