/*
 * Formats a failed assertion with its call stack for the log and standard error, behind a handler
 * pointer that starts at a do-nothing function so QN_ASSERT can call it untested.
 */
#include "platform/crash/assert.h"

#include "foundation/detail/console.h"
#include "foundation/log.h"
#include "platform/crash/callstack.h"

#include <string>
#include <vector>

namespace qn {

void IgnoreAssertionFailure(const char *, int, const char *, const char *, const char *) {}

AssertionHandler g_assertion_handler = IgnoreAssertionFailure;

void ReportAssertionFailure(const char *file, int line, const char *function, const char *condition,
	const char *detail) {
	std::string text = "ASSERT(";
	// Appending a null pointer to a std::string is undefined, so null arguments become empty text.
	text += condition ? condition : "";
	text += ") failed!\n\nFile: ";
	text += file ? file : "";
	text += "\nLine ";
	text += std::to_string(line);
	text += " in function '";
	text += function ? function : "";
	text += "'\n";
	if (detail) {
		text += "\nDetail: ";
		text += detail;
		text += "\n";
	}
	text += "\nCallstack:\n";
	std::vector<CallstackFrame> frames;
	// With nothing skipped, the first frame listed is this function itself.
	GetCallstack(frames, 0);
	text += FormatCallstack(frames);

	error(text);
	// Standard error stands in for the message box.
	detail::WriteToStandardStream(detail::StandardStream::Error, text.data(), text.size());
}

} // namespace qn
