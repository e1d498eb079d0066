#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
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
	~Signal() {
		const uintptr_t word = current.load(std::memory_order_acquire);
		Release(ListOf(word), ReadersOf(word));
	}

	ConnectionId Connect(Callback callback) {
		auto stored = std::make_shared<Callback>(std::move(callback));
		ConnectionId id = stored.get();
		std::unique_lock<std::mutex> lock(mutex);
		std::vector<std::shared_ptr<Callback>> slots;
		if (const SlotList *old = CurrentLocked()) {
			slots.reserve(old->slots.size() + 1);
			slots = old->slots;
		}
		slots.push_back(std::move(stored));
		Replace(SlotList::Make(std::move(slots)), lock);
		return id;
	}

	// Removes the connection with that id; an unknown id changes nothing.
	void Disconnect(ConnectionId id) {
		std::unique_lock<std::mutex> lock(mutex);
		const SlotList *old = CurrentLocked();
		if (!old)
			return;
		const auto &slots = old->slots;
		if (std::none_of(slots.begin(), slots.end(), [id](const auto &slot) { return slot.get() == id; }))
			return;
		std::vector<std::shared_ptr<Callback>> kept;
		kept.reserve(slots.size() - 1);
		for (const auto &slot : slots)
			if (slot.get() != id)
				kept.push_back(slot);
		Replace(SlotList::Make(std::move(kept)), lock);
	}

	// Drops every connection.
	void DisconnectAll() {
		std::unique_lock<std::mutex> lock(mutex);
		if (CurrentLocked())
			Replace(nullptr, lock);
	}

	// Removes every connection whose callable satisfies `predicate` (called with the lock held,
	// so it must not touch this signal) and hands the removed callables back. An emission that
	// started before still holds its own references: a caller that must know when the callables
	// are no longer running waits until it holds the only reference to each.
	template <typename Predicate>
	std::vector<std::shared_ptr<Callback>> DisconnectIf(Predicate &&predicate) {
		std::vector<std::shared_ptr<Callback>> removed;
		std::unique_lock<std::mutex> lock(mutex);
		const SlotList *old = CurrentLocked();
		if (!old)
			return removed;
		std::vector<std::shared_ptr<Callback>> kept;
		for (const auto &slot : old->slots) {
			if (predicate(static_cast<const Callback &>(*slot)))
				removed.push_back(slot);
			else
				kept.push_back(slot);
		}
		if (removed.empty())
			return removed;
		Replace(kept.empty() ? nullptr : SlotList::Make(std::move(kept)), lock);
		return removed;
	}

	size_t ConnectionCount() const {
		std::lock_guard<std::mutex> lock(mutex);
		const SlotList *list = CurrentLocked();
		return list ? list->slots.size() : 0;
	}

	// Calls every callback connected at the moment of the call, oldest connection first. The
	// callbacks are kept alive by the list the emission reads until the emission ends, even when
	// they are disconnected meanwhile.
	void Emit(Args... args) const
		requires std::is_void_v<R>
	{
		const Reading reading(*this);
		if (reading.list)
			for (Callback *const callback : reading.list->Calls())
				(*callback)(args...);
	}

	// As above, passing each callback's answer to `on_result`.
	template <typename ResultCallback>
	void Emit(ResultCallback &&on_result, Args... args) const
		requires(!std::is_void_v<R>)
	{
		const Reading reading(*this);
		if (reading.list)
			for (Callback *const callback : reading.list->Calls())
				on_result((*callback)(args...));
	}

private:
	// The connections never change in place: every change builds a new list and swaps it in, so
	// an emission reads its list without a lock and callbacks may connect and disconnect
	// meanwhile. A list lives until the signal has let go of it and every emission that read it
	// has ended. Emissions are counted in the upper bits of the word that points at the current
	// list (one read-modify-write to enter, one to leave); the count an outgoing list collected
	// moves into the list itself, which emissions ending later count down.
	// Emissions read the callables' addresses from an array in the list's own allocation, right
	// after its header, so that the first call is two loads away from the list rather than three;
	// `slots` owns the callables and serves the writers.
	class SlotList {
	public:
		static SlotList *Make(std::vector<std::shared_ptr<Callback>> slots) {
			const size_t count = slots.size();
			void *memory = ::operator new(sizeof(SlotList) + count * sizeof(Callback *));
			auto *list = new (memory) SlotList(std::move(slots));
			auto *calls = reinterpret_cast<Callback **>(list + 1);
			for (size_t i = 0; i < count; ++i)
				new (calls + i) Callback *(list->slots[i].get());
			return list;
		}
		static void Destroy(SlotList *list) {
			list->~SlotList();
			::operator delete(list);
		}

		struct Range {
			Callback *const *first, *const *last;
			Callback *const *begin() const { return first; }
			Callback *const *end() const { return last; }
		};
		Range Calls() const {
			auto *first = reinterpret_cast<Callback *const *>(this + 1);
			return {first, first + count};
		}

		const std::vector<std::shared_ptr<Callback>> slots;
		std::atomic<int64_t> balance{0};

	private:
		explicit SlotList(std::vector<std::shared_ptr<Callback>> slots)
		    : slots(std::move(slots)), count(this->slots.size()) {}
		~SlotList() = default;

		const size_t count;
	};
	static_assert(sizeof(SlotList) % alignof(Callback *) == 0);

	static constexpr int kReaderShift = 48; // user-space addresses fit below bit 47
	static constexpr uintptr_t kOneReader = uintptr_t(1) << kReaderShift;
	static constexpr uintptr_t kListMask = kOneReader - 1;

	static SlotList *ListOf(uintptr_t word) { return reinterpret_cast<SlotList *>(word & kListMask); }
	static int64_t ReadersOf(uintptr_t word) { return int64_t(word >> kReaderShift); }

	// Drops `count` references to a list that is no longer current: positive from the signal
	// (the emissions counted while it was current), -1 from each emission that ends after it.
	static void Release(SlotList *list, int64_t count) {
		if (list && list->balance.fetch_add(count, std::memory_order_acq_rel) + count == 0)
			SlotList::Destroy(list);
	}

	// Only writers swap lists and they hold the mutex, so the current list stays put here.
	const SlotList *CurrentLocked() const { return ListOf(current.load(std::memory_order_acquire)); }

	// Installs `list` and lets go of the old one after the unlock, so that callbacks destroyed
	// with it may use this signal again.
	void Replace(SlotList *list, std::unique_lock<std::mutex> &lock) {
		const auto address = reinterpret_cast<uintptr_t>(list);
		if (address & ~kListMask)
			std::abort(); // the reader count would overwrite the address
		const uintptr_t old = current.exchange(address, std::memory_order_acq_rel);
		lock.unlock();
		Release(ListOf(old), ReadersOf(old));
	}

	// One emission's hold on the list that was current when it started.
	struct Reading {
		explicit Reading(const Signal &signal) : signal(signal) {
			if (!ListOf(signal.current.load(std::memory_order_relaxed)))
				return; // nothing connected: no count taken
			entered = signal.current.fetch_add(kOneReader, std::memory_order_acquire) + kOneReader;
			list = ListOf(entered);
			// Emptied meanwhile: the count went into a word without a list, which the next
			// swap drops, so there is nothing to hand back.
		}
		~Reading() {
			if (!list)
				return;
			// The word as this emission left it is the likely one still: the first attempt
			// needs no load of its own.
			uintptr_t word = entered;
			while (ListOf(word) == list)
				if (signal.current.compare_exchange_weak(word, word - kOneReader, std::memory_order_release,
				                                         std::memory_order_relaxed))
					return;
			Release(list, -1);
		}
		Reading(const Reading &) = delete;
		Reading &operator=(const Reading &) = delete;

		const Signal &signal;
		SlotList *list = nullptr;
		uintptr_t entered = 0;
	};

	mutable std::mutex mutex; // serialises the writers
	mutable std::atomic<uintptr_t> current{0};
};

} // namespace qn
