#pragma once

namespace qn {

// The process-wide assertion failure handler: (source file, line, function, condition, detail or
// null). Until start-up installs ReportAssertionFailure it does nothing; plug-ins take the host's
// through their plug-in context.
using AssertionHandler = void (*)(const char *file, int line, const char *function, const char *condition,
	const char *detail);

extern AssertionHandler g_assertion_handler;

// The handler that does nothing (the one in place before start-up).
void IgnoreAssertionFailure(const char *file, int line, const char *function, const char *condition,
	const char *detail);

// The engine's handler: logs the failure with its call stack at error level and writes it to
// standard error, then returns, so the program goes on after the failed assertion.
void ReportAssertionFailure(const char *file, int line, const char *function, const char *condition,
	const char *detail);

} // namespace qn

// Calls the process-wide assertion handler when `condition` is false; execution continues.
#define QN_ASSERT(condition) \
	do { \
		if (!(condition)) \
			::qn::g_assertion_handler(__FILE__, __LINE__, __func__, #condition, nullptr); \
	} while (0)
