#pragma once

#include "foundation/signal.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qn {

// Signal whose callbacks answer something (the close request asks each listener whether the
// window may close). Connections behave as for the plain signals; an emission hands every
// answer to a result callback, in connection order, and calls every callback whatever the
// earlier answers were. No lock is held while callbacks run.
template <typename R, typename... Args>
class Signal<R(Args...)> {
public:
	using Callback = std::function<R(Args...)>;

	Signal() = default;
	Signal(const Signal &) = delete;
	Signal &operator=(const Signal &) = delete;

	ConnectionId Connect(Callback callback) {
		auto stored = std::make_shared<Callback>(std::move(callback));
		ConnectionId id = stored.get();
		std::lock_guard<std::mutex> lock(mutex);
		connections.push_back(std::move(stored));
		return id;
	}

	void Disconnect(ConnectionId id) {
		std::vector<std::shared_ptr<Callback>> removed; // destroyed after the unlock
		std::lock_guard<std::mutex> lock(mutex);
		auto out = connections.begin();
		for (auto it = connections.begin(); it != connections.end(); ++it) {
			if (it->get() == id)
				removed.push_back(std::move(*it));
			else
				*out++ = std::move(*it);
		}
		connections.erase(out, connections.end());
	}

	// Removes every connection whose callable satisfies `predicate` (called with the lock held,
	// so it must not touch this signal) and hands the removed callables back. An emission that
	// started before still holds its own references: a caller that must know when the callables
	// are no longer running waits until it holds the only reference to each.
	template <typename Predicate>
	std::vector<std::shared_ptr<Callback>> DisconnectIf(Predicate &&predicate) {
		std::vector<std::shared_ptr<Callback>> removed;
		std::lock_guard<std::mutex> lock(mutex);
		auto out = connections.begin();
		for (auto it = connections.begin(); it != connections.end(); ++it) {
			if (predicate(static_cast<const Callback &>(**it)))
				removed.push_back(std::move(*it));
			else
				*out++ = std::move(*it);
		}
		connections.erase(out, connections.end());
		return removed;
	}

	size_t ConnectionCount() const {
		std::lock_guard<std::mutex> lock(mutex);
		return connections.size();
	}

	// Calls every callback connected at the moment of the call and passes each answer on.
	template <typename ResultCallback>
	void Emit(ResultCallback &&on_result, Args... args) const {
		std::vector<std::shared_ptr<Callback>> local;
		{
			std::lock_guard<std::mutex> lock(mutex);
			if (connections.empty())
				return;
			local = connections;
		}
		for (const auto &callback : local)
			on_result((*callback)(args...));
	}

private:
	mutable std::mutex mutex;
	std::vector<std::shared_ptr<Callback>> connections;
};

} // namespace qn
