#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

// GPU resources made from assets, found by name (a file's path). Every operation holds the
// mutex for its whole run, the factory call of GetOrCreate included, so that two threads asking
// for one name get one object.
template <typename T> class ResourceCache {
public:
	using Factory = std::function<std::shared_ptr<T>(const std::string &)>;

	// The first entry of that name, or empty.
	std::shared_ptr<T> Get(const std::string &name) {
		std::lock_guard<std::mutex> lock(mutex);
		return find(name);
	}
	bool Has(const std::string &name) { return Get(name) != nullptr; }

	// The entry of that name (from_cache true), or the factory's object for it, appended
	// (from_cache false). An exception from the factory leaves the cache as it was.
	std::shared_ptr<T> GetOrCreate(const std::string &name, const Factory &factory, bool &from_cache) {
		from_cache = true;
		std::lock_guard<std::mutex> lock(mutex);
		if (std::shared_ptr<T> found = find(name))
			return found;
		from_cache = false;
		std::shared_ptr<T> created = factory(name);
		entries.push_back(created);
		return created;
	}

	// Removes, keeping the order of the rest, every entry that only the cache holds; an empty
	// entry stays. Answers how many went.
	uint32_t Purge() {
		std::vector<std::shared_ptr<T>> dropped;
		{
			std::lock_guard<std::mutex> lock(mutex);
			size_t kept = 0;
			for (size_t i = 0; i < entries.size(); ++i) {
				if (entries[i] && entries[i].use_count() == 1)
					dropped.push_back(std::move(entries[i]));
				else if (kept++ != i)
					entries[kept - 1] = std::move(entries[i]);
			}
			entries.resize(kept);
		}
		// Destroyed outside the lock (see Clear).
		return uint32_t(dropped.size());
	}

	void Clear() {
		std::vector<std::shared_ptr<T>> dropped;
		{
			std::lock_guard<std::mutex> lock(mutex);
			dropped.swap(entries);
		}
		// The last references go outside the lock: a resource's destructor may reach the caches.
	}

	// A copy of the entries in insertion order, for walking them without holding the lock.
	std::vector<std::shared_ptr<T>> Snapshot() {
		std::lock_guard<std::mutex> lock(mutex);
		return entries;
	}

	size_t Size() {
		std::lock_guard<std::mutex> lock(mutex);
		return entries.size();
	}

private:
	// Lengths first: most paths of one folder differ in length before they differ in bytes.
	std::shared_ptr<T> find(const std::string &name) const {
		for (const std::shared_ptr<T> &entry : entries)
			if (entry && entry->name.size() == name.size() && entry->name == name)
				return entry;
		return nullptr;
	}

	std::mutex mutex;
	std::vector<std::shared_ptr<T>> entries;
};

} // namespace qn
