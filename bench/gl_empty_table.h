#pragma once

// The GL back-end's function table pointed at empty functions: what is left of a draw is the
// CPU work on the way to GL. Shared by the benchmarks that measure that work.

#include "plugins/gles_backend/gles_backend.h"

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

} // namespace qn_bench
