#include "reflection/basic_types.h"
#include "reflection/declare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Task workers may look up type names that nobody registered yet: each name must end up as
// exactly one record, whoever inserted it, while other threads read existing records.
TEST(TypeRegistryThreads, ConcurrentInsertingLookups) {
	qn::TypeRegistry registry;
	qn::RegisterBasicTypes(&registry);
	qn::Type *float_type = registry.GetType("Float");
	constexpr int kThreads = 8;
	constexpr int kNames = 200;
	std::vector<std::vector<qn::Type *>> seen(kThreads, std::vector<qn::Type *>(kNames));
	std::atomic<int> ready{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t) {
		threads.emplace_back([&, t] {
			ready.fetch_add(1);
			while (ready.load() < kThreads)
				std::this_thread::yield();
			for (int i = 0; i < kNames; ++i) {
				// Threads walk the names in different orders so that they meet on inserts.
				const int n = (t % 2) ? i : kNames - 1 - i;
				seen[t][n] = registry.GetType("Late" + std::to_string(n));
				EXPECT_EQ(registry.GetType("Float"), float_type);
				EXPECT_EQ(registry.FindType("Float"), float_type);
				if (n % 50 == 0)
					registry.AddAlias("AliasOf" + std::to_string(t), float_type);
			}
		});
	}
	for (auto &thread : threads)
		thread.join();
	std::set<qn::Type *> distinct;
	for (int n = 0; n < kNames; ++n) {
		for (int t = 1; t < kThreads; ++t)
			EXPECT_EQ(seen[t][n], seen[0][n]) << n;
		EXPECT_EQ(seen[0][n]->name, "Late" + std::to_string(n));
		distinct.insert(seen[0][n]);
	}
	EXPECT_EQ(distinct.size(), size_t(kNames));
	for (int t = 0; t < kThreads; ++t)
		EXPECT_EQ(registry.FindType("AliasOf" + std::to_string(t)), float_type);
}

} // namespace
