#pragma once

// Points a process-wide global (an engine singleton, a handler) at a test's own value and puts
// the previous value back when the scope ends, also when an ASSERT leaves the test early.
// Declare it after the object it points to, so the global is restored before the object dies:
//   qn::InputSystem input;
//   const qn_test::ScopedGlobal input_swap(qn::g_input_system, &input);

#include <type_traits>

namespace qn_test {

template <typename T>
class ScopedGlobal {
public:
	ScopedGlobal(T &global, std::type_identity_t<T> value) : global(global), saved(global) { global = value; }
	~ScopedGlobal() { global = saved; }
	ScopedGlobal(const ScopedGlobal &) = delete;
	ScopedGlobal &operator=(const ScopedGlobal &) = delete;

private:
	T &global;
	T saved;
};

} // namespace qn_test
