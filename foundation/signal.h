#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace qn {

// Opaque id of one connection: the address of the stored callable. Never null for a live
// connection, and only meaningful to the signal that issued it.
using ConnectionId = const void *;

template <typename Signature>
class Signal;

// Multicast callback list. Connecting, disconnecting and emitting may happen on any thread at
// any time, also from inside a callback of this signal: no lock is held while callbacks run.
// Callbacks that answer something (the close request asks each listener whether the window may
// close) hand every answer to a result callback at emission, in connection order; every callback
// is called whatever the earlier answers were.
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

	// Removes the connection with that id; an unknown id changes nothing.
	void Disconnect(ConnectionId id) {
		std::vector<std::shared_ptr<Callback>> removed; // destroyed after the unlock
		{
			std::lock_guard<std::mutex> lock(mutex);
			auto first = connections.begin();
			while (first != connections.end() && first->get() != id)
				++first;
			if (first == connections.end())
				return;
			auto out = first;
			for (auto it = first; it != connections.end(); ++it) {
				if (it->get() == id)
					removed.push_back(std::move(*it));
				else
					*out++ = std::move(*it);
			}
			connections.erase(out, connections.end());
		}
	}

	// Drops every connection.
	void DisconnectAll() {
		std::vector<std::shared_ptr<Callback>> removed;
		std::lock_guard<std::mutex> lock(mutex);
		removed.swap(connections);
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

	// Calls every callback connected at the moment of the call, oldest connection first. The
	// callbacks are kept alive by the local copy until the emission ends, even when they are
	// disconnected meanwhile.
	void Emit(Args... args) const
		requires std::is_void_v<R>
	{
		for (const auto &callback : Snapshot())
			(*callback)(args...);
	}

	// As above, passing each callback's answer to `on_result`.
	template <typename ResultCallback>
	void Emit(ResultCallback &&on_result, Args... args) const
		requires(!std::is_void_v<R>)
	{
		for (const auto &callback : Snapshot())
			on_result((*callback)(args...));
	}

private:
	std::vector<std::shared_ptr<Callback>> Snapshot() const {
		std::lock_guard<std::mutex> lock(mutex);
		return connections;
	}

	mutable std::mutex mutex;
	std::vector<std::shared_ptr<Callback>> connections;
};

} // namespace qn
