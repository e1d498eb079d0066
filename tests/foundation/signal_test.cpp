/*
 * Pins the rules for connecting, disconnecting and emitting, including from inside callbacks and
 * from several threads. An emission walks the list as it stood at its start and keeps those
 * callables alive until it ends, so callbacks may change the signal freely. Lifetimes are observed
 * with a shared_ptr captured by the callback and a weak_ptr outside it. The last tests cover
 * DisconnectIf, which hands the removed callables to the caller.
 */
#include "foundation/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using Trace = std::vector<std::string>;

TEST(Signal, EmitWithoutConnectionsDoesNothing) {
	qn::Signal<void(int)> signal;
	signal.Emit(1);
	EXPECT_EQ(signal.ConnectionCount(), 0u);
}

TEST(Signal, SameCallableTwiceGivesTwoConnectionsCalledInOrder) {
	qn::Signal<void(Trace &)> signal;
	auto callback = [](Trace &t) { t.push_back("x"); };
	const qn::ConnectionId a = signal.Connect(callback);
	const qn::ConnectionId b = signal.Connect(callback);
	// Null is never a valid id, so it can stand for "not connected", and equal callables still get
	// different ids.
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_NE(a, b);
	Trace trace;
	signal.Emit(trace); // the reference reaches the callbacks unchanged
	EXPECT_EQ(trace, (Trace{"x", "x"}));
}

TEST(Signal, DisconnectKeepsOrderAndIgnoresUnknownIds) {
	qn::Signal<void(Trace &)> signal;
	std::vector<qn::ConnectionId> ids;
	for (const char *name : {"a", "b", "c", "d"})
		ids.push_back(signal.Connect([name](Trace &t) { t.push_back(name); }));

	qn::Signal<void(Trace &)> other;
	const qn::ConnectionId foreign = other.Connect([](Trace &) {});
	int local = 0;
	// An id of another signal, the address of an unrelated variable and null all match no
	// connection, so the call must leave the list as it is.
	signal.Disconnect(foreign);
	signal.Disconnect(&local);
	signal.Disconnect(nullptr);
	EXPECT_EQ(signal.ConnectionCount(), 4u);

	signal.Disconnect(ids[1]);
	signal.Disconnect(ids[1]); // twice: no change
	Trace trace;
	signal.Emit(trace);
	EXPECT_EQ(trace, (Trace{"a", "c", "d"}));

	signal.Disconnect(ids[0]);
	trace.clear();
	signal.Emit(trace);
	EXPECT_EQ(trace, (Trace{"c", "d"}));
}

TEST(Signal, CallbackThatDisconnectsItselfRunsOnceAndDiesAtEmissionEnd) {
	qn::Signal<void()> signal;
	auto token = std::make_shared<int>(0);
	std::weak_ptr<int> watch = token;
	int calls = 0;
	bool alive_after_disconnect = false;
	// Captured by reference because the id exists only once Connect has returned, which is after
	// the lambda was built.
	qn::ConnectionId self = nullptr;
	self = signal.Connect([&, token] {
		++calls;
		signal.Disconnect(self);
		// Still alive: the emission holds its own reference.
		alive_after_disconnect = !watch.expired();
		// Writes through a capture after the disconnect, which would touch freed memory if
		// Disconnect destroyed the callable at once.
		++*token;
	});
	// From here the callable holds the only strong reference, so watch expires exactly when the
	// callable is destroyed.
	token.reset();
	int after = 0;
	signal.Connect([&] { ++after; });

	signal.Emit();
	EXPECT_EQ(calls, 1);
	EXPECT_TRUE(alive_after_disconnect);
	EXPECT_TRUE(watch.expired()); // destroyed when the emission ended
	EXPECT_EQ(after, 1);          // later callbacks of the same emission still run

	signal.Emit();
	EXPECT_EQ(calls, 1);
	EXPECT_EQ(after, 2);
}

// Emissions nest: the callback emits the same signal again, and the innermost one drops every
// connection. The callables must outlive both emissions, and die as soon as the outer one ends.
TEST(Signal, DisconnectAllInsideNestedEmissionsKeepsCallablesUntilTheOuterEnds) {
	qn::Signal<void(int)> signal;
	auto token = std::make_shared<int>(0);
	std::weak_ptr<int> watch = token;
	std::vector<bool> alive_at_depth;
	signal.Connect([&, token](int depth) {
		if (depth < 2)
			signal.Emit(depth + 1);
		else
			signal.DisconnectAll();
		// Runs after the nested Emit has returned, so depth 2 records first and depth 0 last. All
		// three come after DisconnectAll, and each must still find the token alive.
		alive_at_depth.push_back(!watch.expired());
	});
	token.reset();
	signal.Emit(0);
	EXPECT_EQ(alive_at_depth, (std::vector<bool>{true, true, true}));
	EXPECT_TRUE(watch.expired());
	EXPECT_EQ(signal.ConnectionCount(), 0u);
}

// Callables still connected when the signal dies are destroyed with it, also after changes
// that left older lists behind.
TEST(Signal, DestroyingTheSignalDestroysItsCallables) {
	auto token = std::make_shared<int>(0);
	std::weak_ptr<int> watch = token;
	{
		qn::Signal<void()> signal;
		const qn::ConnectionId first = signal.Connect([token] {});
		signal.Connect([token] {});
		signal.Disconnect(first);
		signal.Emit();
		token.reset();
		// The first callable is gone and the local token is reset, so the second connection alone
		// keeps the object alive.
		EXPECT_FALSE(watch.expired());
	}
	EXPECT_TRUE(watch.expired());
}

TEST(Signal, ConnectionMadeDuringEmissionRunsFromTheNextOne) {
	qn::Signal<void()> signal;
	int added_calls = 0;
	bool connected = false;
	signal.Connect([&] {
		// Without this guard each emission would connect one more callback and the second count
		// would no longer be a clear 1.
		if (!connected) {
			connected = true;
			signal.Connect([&] { ++added_calls; });
		}
	});
	signal.Emit();
	EXPECT_EQ(added_calls, 0);
	// The first Emit walked a list without the new callback; this one includes it, so the count
	// goes from 0 to 1.
	signal.Emit();
	EXPECT_EQ(added_calls, 1);
}

TEST(Signal, FailuresLeaveEmitAndKeepTheList) {
	struct Case {
		const char *name;
		bool empty_function;
	};
	for (const Case c : {Case{"empty function", true}, Case{"throwing callback", false}}) {
		SCOPED_TRACE(c.name);
		qn::Signal<void()> signal;
		int before = 0, after = 0;
		signal.Connect([&] { ++before; });
		// Connect accepts an empty std::function; the failure appears only when Emit calls it, as
		// std::bad_function_call.
		if (c.empty_function)
			signal.Connect(std::function<void()>());
		else
			signal.Connect([] { throw std::runtime_error("boom"); });
		signal.Connect([&] { ++after; });
		if (c.empty_function)
			EXPECT_THROW(signal.Emit(), std::bad_function_call);
		else
			EXPECT_THROW(signal.Emit(), std::runtime_error);
		// The exception passes out of Emit at the second callback, so the first has run and the
		// third is skipped. The failing connection is not removed, which leaves three.
		EXPECT_EQ(before, 1);
		EXPECT_EQ(after, 0);
		EXPECT_EQ(signal.ConnectionCount(), 3u);
	}
}

TEST(Signal, DisconnectAllDropsEveryConnection) {
	qn::Signal<void()> signal;
	int calls = 0;
	signal.Connect([&] { ++calls; });
	signal.Connect([&] { ++calls; });
	signal.DisconnectAll();
	signal.Emit();
	EXPECT_EQ(calls, 0);
	EXPECT_EQ(signal.ConnectionCount(), 0u);
}

TEST(SignalThreads, ConcurrentConnectDisconnectAndEmit) {
	qn::Signal<void(int)> signal;
	std::atomic<long> permanent_sum{0};
	signal.Connect([&](int v) { permanent_sum += v; });

	constexpr int kEmitters = 3;
	constexpr int kEmissions = 2000;
	// Holds the threads at a common start, so that emissions and list changes overlap instead of
	// running one after another.
	std::atomic<bool> go{false};
	std::vector<std::thread> threads;
	for (int i = 0; i < kEmitters; ++i)
		threads.emplace_back([&] {
			while (!go.load()) std::this_thread::yield();
			for (int n = 0; n < kEmissions; ++n)
				signal.Emit(1);
		});
	// A churner connects and disconnects short-lived callbacks, some of which disconnect
	// themselves from inside an emission.
	threads.emplace_back([&] {
		while (!go.load()) std::this_thread::yield();
		for (int n = 0; n < 500; ++n) {
			// Shared and atomic because an emitter may run the callback before store has finished.
			// It then reads null, Disconnect ignores that, and a later emission can try again.
			auto self = std::make_shared<std::atomic<qn::ConnectionId>>(nullptr);
			self->store(signal.Connect([&signal, self](int) { signal.Disconnect(self->load()); }));
			const qn::ConnectionId other = signal.Connect([](int) {});
			signal.Disconnect(other);
		}
	});
	go = true;
	for (auto &t : threads)
		t.join();
	// Exactly 3 * 2000 = 6000: the permanent callback must be neither skipped nor called twice in
	// an emission while the list changes around it.
	EXPECT_EQ(permanent_sum.load(), long(kEmitters) * kEmissions);
	// Self-disconnecting callbacks that were never emitted may remain; the permanent one stays.
	signal.Emit(0);
	// The exact count depends on timing, so only the lower bound can be checked.
	EXPECT_GE(signal.ConnectionCount(), 1u);
}

TEST(SignalThreads, CallbackMayEmitAnotherSignalAndConnectFromAnyThread) {
	qn::Signal<void()> first;
	qn::Signal<void()> second;
	std::atomic<int> second_calls{0};
	second.Connect([&] { ++second_calls; });
	first.Connect([&] { second.Emit(); });
	std::thread a([&] { for (int i = 0; i < 1000; ++i) first.Emit(); });
	// Connects and at once disconnects an empty callback, so the list of second keeps changing
	// while the other thread emits it from inside a callback of first.
	std::thread b([&] { for (int i = 0; i < 1000; ++i) second.Disconnect(second.Connect([] {})); });
	a.join();
	b.join();
	// Only thread a causes emissions of second, one for each of its 1000 rounds, and the counting
	// callback is never disconnected.
	EXPECT_EQ(second_calls.load(), 1000);
}

} // namespace

namespace {

TEST(SignalDisconnectIf, RemovesMatchingCallablesAndHandsThemBack) {
	qn::Signal<void(int)> signal;
	std::vector<int> calls;
	auto keep = [&calls](int v) { calls.push_back(v); };
	// A named type gives the predicate something to recognise: a std::function reports the type of
	// the callable it holds.
	struct Tagged {
		std::vector<int> *calls;
		void operator()(int v) const { calls->push_back(-v); }
	};
	signal.Connect(keep);
	signal.Connect(Tagged{&calls});
	signal.Connect(keep);
	signal.Connect(Tagged{&calls});
	auto removed = signal.DisconnectIf(
		[](const std::function<void(int)> &callback) { return callback.target_type() == typeid(Tagged); });
	EXPECT_EQ(removed.size(), 2u);
	EXPECT_EQ(signal.ConnectionCount(), 2u);
	signal.Emit(1);
	// Each keep callback adds 1. A Tagged one still connected would have added -1.
	EXPECT_EQ(calls, (std::vector<int>{1, 1}));
	// The removed callables are whole and still callable by their holder.
	(*removed[0])(2);
	EXPECT_EQ(calls.back(), -2);
	// With no match the result is empty.
	EXPECT_TRUE(signal.DisconnectIf([](const auto &) { return false; }).empty());
}

TEST(SignalDisconnectIf, WorksOnSignalsWithResults) {
	qn::Signal<bool(int)> signal;
	signal.Connect([](int v) { return v > 0; });
	signal.Connect([](int) { return false; });
	// The predicate calls the callback itself: 1 > 0 makes the first one match, while the second
	// answers false and stays.
	auto removed = signal.DisconnectIf([](const std::function<bool(int)> &callback) { return callback(1); });
	EXPECT_EQ(removed.size(), 1u);
	std::vector<bool> answers;
	// With a result type, Emit takes a receiver first and passes it each callback's answer. The
	// removed callback would have answered true for 5, so a single false shows that only the
	// second ran.
	signal.Emit([&answers](bool answer) { answers.push_back(answer); }, 5);
	EXPECT_EQ(answers, std::vector<bool>{false});
}

} // namespace
