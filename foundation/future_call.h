#pragma once

#include <functional>
#include <future>

namespace qn {

// A call packaged into a polymorphic object, so it can be queued, handed to another thread and
// run later through one virtual operation.
class future_call_base {
public:
	virtual ~future_call_base() = default;
	virtual void call() = 0;
};

template <typename T>
class future_call;

template <>
class future_call<void> : public future_call_base {
public:
	explicit future_call(std::function<void()> function) : function(std::move(function)) {}
	void call() override { function(); }

	std::function<void()> function;
};

// A packaged call whose completion (and result) is reported through a std::future.
template <typename T>
class future_call_with_return_value_base : public future_call_base {
public:
	virtual std::future<T> get_future() = 0;
};

template <typename T>
class future_call_with_return_value : public future_call_with_return_value_base<T> {
public:
	explicit future_call_with_return_value(std::function<T()> function) : function(std::move(function)) {}

	// An exception thrown by the function leaves call() and is not stored in the promise.
	void call() override {
		if constexpr (std::is_void_v<T>) {
			function();
			promise.set_value();
		} else {
			promise.set_value(function());
		}
	}

	std::future<T> get_future() override { return promise.get_future(); }

	std::function<T()> function;
	std::promise<T> promise;
};

} // namespace qn
