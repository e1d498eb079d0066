// libstdc++ 12's <regex> trips gcc's -Wmaybe-uninitialized in sanitizer builds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "platform/crash/assert.h"
#include "platform/crash/callstack.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

namespace {

// A chain of calls whose frames the stack must show, innermost first. The innermost one has C
// linkage so that its name comes out undecorated; it never crosses into C code.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
// The skip count passes unchanged from stack_outer down to here. With 0, frame 0 is this function
// itself and not GetCallstack. noinline keeps each call of the chain a frame of its own.
extern "C" __attribute__((noinline)) std::vector<qn::CallstackFrame> qn_test_stack_inner(unsigned skip) {
	std::vector<qn::CallstackFrame> frames;
	qn::GetCallstack(frames, skip);
	asm volatile("" ::: "memory"); // keeps this frame from becoming a tail call
	return frames;
}

// C++ linkage gives this one a mangled symbol, so a test looks for the readable signature inside
// the name and does not compare the whole name.
__attribute__((noinline)) std::vector<qn::CallstackFrame> stack_middle(unsigned skip) {
	auto frames = qn_test_stack_inner(skip);
	asm volatile("" ::: "memory");
	return frames;
}

__attribute__((noinline)) std::vector<qn::CallstackFrame> stack_outer(unsigned skip) {
	auto frames = stack_middle(skip);
	asm volatile("" ::: "memory");
	return frames;
}

// The size has just a lower bound, because below these three frames lie the test body and the test
// framework, whose depth is not fixed here.
TEST(Callstack, StartsAtTheCallerAndNamesEachFrame) {
	const auto frames = stack_outer(0);
	ASSERT_GE(frames.size(), 3u);
	EXPECT_EQ(frames[0].function, "qn_test_stack_inner");
	EXPECT_NE(frames[1].function.find("stack_middle(unsigned int)"), std::string::npos) << frames[1].function;
	EXPECT_NE(frames[2].function.find("stack_outer(unsigned int)"), std::string::npos) << frames[2].function;
	for (const auto &frame : frames) {
		EXPECT_NE(frame.address, 0u);
		EXPECT_EQ(frame.file, "Missing");
		EXPECT_EQ(frame.line, 0u);
	}
}

TEST(Callstack, SkipDropsFramesFromTheTop) {
	const auto all = stack_outer(0);
	const auto skipped = stack_outer(2);
	ASSERT_GE(all.size(), 3u);
	// Both captures go through the same chain from the same test body, so the depths differ by
	// exactly the skip: 20 frames would become 18, starting at stack_outer.
	ASSERT_EQ(skipped.size(), all.size() - 2);
	EXPECT_NE(skipped[0].function.find("stack_outer"), std::string::npos) << skipped[0].function;
}

TEST(Callstack, FewerFramesThanSkipGiveAnEmptyStack) {
	const auto frames = stack_outer(100000);
	EXPECT_TRUE(frames.empty());
	EXPECT_EQ(qn::FormatCallstack(frames), "");
}

TEST(Callstack, CaptureReturnsProgramCountersUpToTheMaximum) {
	// The buffer is larger than the cap of 128, so the cap is what limits the count here, not the
	// buffer.
	uint64_t pcs[200] = {};
	const uint32_t all = qn::CaptureCallstack(pcs, 200);
	EXPECT_GT(all, 2u);
	EXPECT_LE(all, 128u); // never more than 128
	uint64_t few[2] = {};
	// The stack is known to be deeper than two, so a buffer of two is filled completely, and a
	// maximum of 0 yields 0.
	EXPECT_EQ(qn::CaptureCallstack(few, 2), 2u);
	EXPECT_EQ(qn::CaptureCallstack(few, 0), 0u);
}

TEST(Callstack, FormatsOneLinePerFrame) {
	std::vector<qn::CallstackFrame> frames(2);
	// Seven hex digits are padded with nine zeros to 16. File and line are left unset in this
	// frame, which prints as "Missing:0".
	frames[0].address = 0x401A2F0;
	frames[0].function = "qn::Render(int)";
	frames[1].address = 0xFFFFFFFFFFFFFFFFull;
	frames[1].function = "main";
	frames[1].file = "main.cpp";
	frames[1].line = 12;
	EXPECT_EQ(qn::FormatCallstack(frames),
		"- Missing:0 in qn::Render(int) (000000000401A2F0)\n"
		"- main.cpp:12 in main (FFFFFFFFFFFFFFFF)\n");
	EXPECT_EQ(qn::FormatAddress(0), "0000000000000000");
}

TEST(Callstack, LiveStackFormatsAsFrameLines) {
	const std::string text = qn::FormatCallstack(stack_outer(0));
	const std::regex line("- Missing:0 in [^\n]* \\([0-9A-F]{16}\\)\n");
	std::string rest = text;
	std::smatch match;
	size_t lines = 0;
	// match_continuous ties each match to the start of the remaining text, so a malformed line
	// stops the loop and stays in `rest`.
	while (std::regex_search(rest, match, line, std::regex_constants::match_continuous)) {
		rest = match.suffix();
		++lines;
	}
	EXPECT_EQ(rest, "");
	EXPECT_GE(lines, 3u);
}

// A signal handler takes no argument of the test's own, so the target vector and the skip travel
// through these two globals. Both must be set before the signal is raised.
std::vector<qn::CallstackFrame> *signal_frames = nullptr;
unsigned signal_skip = 0;

void record_stack_in_handler(int, siginfo_t *, void *context) {
	qn::GetCallstack(*signal_frames, signal_skip, static_cast<ucontext_t *>(context));
}

// raise() returns after the handler has run in this thread, so the frames are recorded when this
// function ends. The barrier keeps the call from becoming a jump that would drop this frame.
extern "C" __attribute__((noinline)) void qn_test_raise_site() {
	raise(SIGUSR1);
	asm volatile("" ::: "memory");
}

TEST(Callstack, SignalContextStartsAtTheInterruptedCode) {
	struct sigaction action {}, previous{};
	action.sa_sigaction = record_stack_in_handler;
	action.sa_flags = SA_SIGINFO;
	sigemptyset(&action.sa_mask);
	ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
	std::vector<qn::CallstackFrame> all, skipped;
	signal_frames = &all;
	signal_skip = 0;
	qn_test_raise_site();
	signal_frames = &skipped;
	signal_skip = 1;
	qn_test_raise_site();
	// The old handler comes back before the vectors go out of scope, since `signal_frames` still
	// points at one of them.
	sigaction(SIGUSR1, &previous, nullptr);

	// The handler's own frames are not part of the stack; the raising function is.
	size_t site = all.size();
	// `site` equal to all.size() means not found, and the first match wins.
	for (size_t i = 0; i < all.size(); ++i) {
		EXPECT_EQ(all[i].function.find("record_stack_in_handler"), std::string::npos);
		if (all[i].function == "qn_test_raise_site" && site == all.size())
			site = i;
	}
	ASSERT_LT(site, all.size());
	ASSERT_GE(site, 1u); // the first frame is inside raise()
	EXPECT_LE(site, 3u);
	ASSERT_EQ(skipped.size(), all.size() - 1);
	// One skipped frame moves each later frame up by one: a site at index 2 is found at index 1.
	EXPECT_EQ(skipped[site - 1].function, "qn_test_raise_site");
}

extern "C" __attribute__((noinline)) void qn_test_assert_site(const char *detail) {
	qn::ReportAssertionFailure("renderer.cpp", 87, "CreateRenderer", "instance == nullptr", detail);
	asm volatile("" ::: "memory");
}

TEST(AssertionFailure, ReportsConditionPositionAndStackThenReturns) {
	struct Case {
		const char *detail;
		const char *head;
	} cases[] = {
		{nullptr,
			"ASSERT(instance == nullptr) failed!\n\nFile: renderer.cpp\nLine 87 in function 'CreateRenderer'\n"
			"\nCallstack:\n"},
		{"second renderer",
			"ASSERT(instance == nullptr) failed!\n\nFile: renderer.cpp\nLine 87 in function 'CreateRenderer'\n"
			"\nDetail: second renderer\n\nCallstack:\n"},
	};
	for (const auto &c : cases) {
		// Both streams are captured anew for each case, so the text of one case cannot satisfy the
		// checks of the next.
		testing::internal::CaptureStderr();
		testing::internal::CaptureStdout();
		qn_test_assert_site(c.detail);
		const std::string logged = testing::internal::GetCapturedStdout();
		const std::string shown = testing::internal::GetCapturedStderr();
		// Standard error gets the text as the message box would show it.
		ASSERT_EQ(shown.rfind(c.head, 0), 0u) << shown;
		// Cutting off the head leaves the frame lines alone, so the last check can demand that
		// they begin at once.
		const std::string stack = shown.substr(std::string(c.head).size());
		EXPECT_NE(stack.find(" in qn::ReportAssertionFailure("), std::string::npos) << stack;
		EXPECT_NE(stack.find(" in qn_test_assert_site ("), std::string::npos) << stack;
		EXPECT_EQ(stack.rfind("- ", 0), 0u);
		// The log gets it at error level.
		EXPECT_NE(logged.find("error: " + std::string(c.head)), std::string::npos) << logged;
	}
}

} // namespace
