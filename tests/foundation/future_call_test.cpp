#include "foundation/future_call.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace {

std::future_errc error_of(const std::function<void()> &f) {
	try {
		f();
	} catch (const std::future_error &e) {
		return static_cast<std::future_errc>(e.code().value());
	}
	ADD_FAILURE() << "no future_error";
	return {};
}

TEST(FutureCall, VoidCallRunsItsFunction) {
	int calls = 0;
	std::unique_ptr<qn::future_call_base> call = std::make_unique<qn::future_call<void>>([&] { ++calls; });
	call->call();
	call->call();
	EXPECT_EQ(calls, 2);
	qn::future_call<void> empty{std::function<void()>()};
	EXPECT_THROW(empty.call(), std::bad_function_call);
}

TEST(FutureCall, ReturnValueReachesTheFuture) {
	qn::future_call_with_return_value<bool> call([] { return true; });
	std::future<bool> future = call.get_future();
	call.call();
	ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
	EXPECT_TRUE(future.get());

	qn::future_call_with_return_value<void> done([] {});
	std::future<void> f = done.get_future();
	done.call();
	EXPECT_NO_THROW(f.get());
}

TEST(FutureCall, FailuresUseTheStandardFutureErrors) {
	// Destroyed without being called: the waiter gets a broken promise.
	std::future<void> orphan;
	{
		qn::future_call_with_return_value<void> call([] {});
		orphan = call.get_future();
	}
	EXPECT_EQ(error_of([&] { orphan.get(); }), std::future_errc::broken_promise);

	// The future can be taken once.
	qn::future_call_with_return_value<bool> call([] { return false; });
	(void)call.get_future();
	EXPECT_EQ(error_of([&] { (void)call.get_future(); }), std::future_errc::future_already_retrieved);

	// Called twice: the promise is already satisfied.
	call.call();
	EXPECT_EQ(error_of([&] { call.call(); }), std::future_errc::promise_already_satisfied);
}

TEST(FutureCall, ExceptionLeavesCallAndIsNotStored) {
	qn::future_call_with_return_value<bool> call([]() -> bool { throw std::runtime_error("x"); });
	std::future<bool> future = call.get_future();
	EXPECT_THROW(call.call(), std::runtime_error);
	EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
	qn::future_call_with_return_value<void> empty{std::function<void()>()};
	EXPECT_THROW(empty.call(), std::bad_function_call);
}

TEST(FutureCallThreads, WaiterOnAnotherThreadWakesWithTheResult) {
	auto call = std::make_unique<qn::future_call_with_return_value<bool>>([] { return true; });
	std::future<bool> future = call->get_future();
	std::thread runner([c = std::move(call)] { c->call(); });
	EXPECT_TRUE(future.get());
	runner.join();

	// A call destroyed on another thread without running breaks the promise for the waiter.
	auto dropped = std::make_unique<qn::future_call_with_return_value<void>>([] {});
	std::future<void> broken = dropped->get_future();
	std::thread dropper([d = std::move(dropped)]() mutable { d.reset(); });
	broken.wait(); // the broken promise makes the future ready
	// The error is read after the join: libstdc++ shares the stored exception through a
	// reference count that ThreadSanitizer cannot see.
	dropper.join();
	EXPECT_EQ(error_of([&] { broken.get(); }), std::future_errc::broken_promise);
}

} // namespace
