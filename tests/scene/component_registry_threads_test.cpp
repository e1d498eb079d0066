#include "scene/graph/component_registry.h"

#include "scene/graph/component.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class PlainComponent : public qn::Component, public std::enable_shared_from_this<PlainComponent> {
public:
	std::string GetTypeName() const override { return "Plain"; }
	QN_COMPONENT_SHARED_PTR
};

std::shared_ptr<qn::Component> make_plain() { return std::make_shared<PlainComponent>(); }

// Scene loads on task workers make components by name while the main thread loads and unloads
// plug-ins, which add kinds and sweep them.
TEST(ComponentRegistryThreads, WorkersCreateWhileTheMainThreadRegistersAndSweeps) {
	qn::ComponentRegistry registry;
	registry.Register("Stable", "Test", &make_plain, 2, false, {});
	std::atomic<bool> done{false};
	std::atomic<int> missing{0};
	std::vector<std::thread> workers;
	for (int w = 0; w < 4; ++w)
		workers.emplace_back([&, w] {
			while (!done.load()) {
				if (!registry.Create("Stable"))
					++missing;
				// A kind that comes and goes: either made or not, never half there.
				if (const auto c = registry.Create("Churn" + std::to_string(w % 2)); c && c->GetTypeName() != "Plain")
					++missing;
				if (const auto info = registry.Find("Stable"); !info || info->name != "Stable")
					++missing;
			}
		});
	for (int round = 0; round < 2000; ++round) {
		registry.Register("Churn0", "Test", &make_plain, 2, false, {});
		registry.Register("Churn1", "Test", &make_plain, 2, false, {});
		registry.Unregister("Churn0");
		registry.RemoveIf([](const qn::ComponentInfo &info) { return info.name == "Churn1"; });
	}
	done = true;
	for (auto &worker : workers)
		worker.join();
	EXPECT_EQ(missing.load(), 0);
	EXPECT_EQ(registry.size(), 1u);
}

} // namespace
