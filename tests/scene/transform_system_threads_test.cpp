/*
 * Runs a transform system on a task system with three workers and checks that the outcome does not
 * depend on scheduling. Each commit's task set is waited for before matrices are read. One test
 * compares a moving forest bit for bit with a run without workers, one has modifiers compare the
 * matrix they are handed with their parent's, and one sets a position from a second thread while
 * commits go on.
 */
#include "foundation/task_system.h"
#include "scene/components/transform.h"
#include "scene/components/transform_system.h"
#include "scene/graph/node.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qn::Matrix4;
using qn::Node;
using qn::Transform;
using qn::TransformSystem;
using qn::Vector3;

// Compares bytes, not values, so 0 and -0 count as different and the smallest rounding difference
// shows.
bool SameBits(const Matrix4 &a, const Matrix4 &b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

// A four-level forest adopted by one transform system: level sizes chosen so that the wide
// levels run as several batches.
struct Forest {
	// With batches of 512, 700 nodes run as 512 + 188 and 1100 as 512 + 512 + 76; the first two
	// levels fit in one batch each.
	static constexpr int kLevels[4] = {6, 40, 700, 1100};

	Forest() {
		std::vector<std::shared_ptr<Node>> above;
		for (int level = 0; level < 4; ++level) {
			std::vector<std::shared_ptr<Node>> here;
			for (int i = 0; i < kLevels[level]; ++i) {
				std::string name = "n";
				name += std::to_string(level);
				name += '_';
				name += std::to_string(i);
				auto node = std::make_shared<Node>(name);
				auto transform = std::make_shared<Transform>(Vector3(float(i % 7), float(level), float(i % 3)),
					Vector3(0.1f * float(i % 5), 0.f, 0.05f * float(level)), Vector3(1.f, 1.f, 1.f));
				// Wraps round the level above: node 45 of the 700 sits under node 45 % 40 = 5.
				// Level 0 finds the list empty and stays without parents.
				if (!above.empty())
					transform->SetParent(above[size_t(i) % above.size()]);
				node->AddComponent(transform);
				here.push_back(node);
			}
			// Adopted deepest level first: the order of the list is not the order of the levels.
			nodes.insert(nodes.begin(), here.begin(), here.end());
			above = std::move(here);
		}
		for (const auto &node : nodes)
			system->AddComponent(node->GetTransform());
	}

	// Frame `frame` moves and turns every seventh node (a different set each frame), then commits
	// and waits for the commit set.
	void Frame(int frame) {
		// Frame 9 starts at 9 % 7 = 2 and takes nodes 2, 9, 16 and so on. Nothing here is random,
		// so two forests given the same frames must agree.
		for (size_t i = size_t(frame % 7); i < nodes.size(); i += 7) {
			const auto transform = nodes[i]->GetTransform();
			transform->SetPosition(transform->GetPosition() + Vector3(0.01f * float(frame), 0.f, -0.02f));
			transform->SetRotation(Vector3(0.f, 0.03f * float(frame), 0.f));
		}
		system->Commit();
		ASSERT_TRUE(qn::task_system::wait_set(system->commit_set, true));
	}

	// Every current and previous world matrix, slot by slot.
	std::vector<Matrix4> Snapshot() const {
		std::vector<Matrix4> out;
		for (const auto &node : nodes) {
			out.push_back(node->GetTransform()->GetWorld());
			out.push_back(node->GetTransform()->GetPreviousWorld());
		}
		return out;
	}

	std::shared_ptr<TransformSystem> system = std::make_shared<TransformSystem>();
	std::vector<std::shared_ptr<Node>> nodes;
};

// Checks, when it runs, that its node's matrix is already this commit's: its parent's current
// matrix times its own local one.
class CheckingModifier : public qn::TransformModifier, public std::enable_shared_from_this<CheckingModifier> {
public:
	std::string GetTypeName() const override { return "CheckingModifier"; }
	QN_COMPONENT_SHARED_PTR
	void ModifyWorld(Matrix4 &world) override {
		const auto node = GetNode();
		const auto transform = node->GetTransform();
		const auto parent = transform->GetParent()->GetTransform();
		if (!SameBits(world, parent->GetWorld() * transform->GetLocal()))
			++stale;
		++calls;
	}

	std::atomic<int> calls{0};
	std::atomic<int> stale{0};
};

TEST(TransformSystemThreads, WorkersGiveTheSameMatricesAsInline) {
	constexpr int kFrames = 12;
	qn::task_system tasks;
	const qn_test::ScopedGlobal<qn::task_system *> swap{qn::g_task_system, &tasks};

	std::vector<std::vector<Matrix4>> inline_frames;
	{
		// Runs before startup, so its tasks run inline and its snapshots serve as the reference.
		Forest forest;
		for (int frame = 0; frame < kFrames; ++frame) {
			forest.Frame(frame);
			inline_frames.push_back(forest.Snapshot());
		}
	}

	ASSERT_TRUE(tasks.startup(3));
	Forest forest;
	for (int frame = 0; frame < kFrames; ++frame) {
		forest.Frame(frame);
		const std::vector<Matrix4> snapshot = forest.Snapshot();
		ASSERT_EQ(snapshot.size(), inline_frames[size_t(frame)].size());
		// Counted rather than checked slot by slot, so a bad frame gives one failure and not up to
		// 3692 (1846 nodes with two matrices each).
		size_t differing = 0;
		for (size_t i = 0; i < snapshot.size(); ++i)
			differing += SameBits(snapshot[i], inline_frames[size_t(frame)][i]) ? 0 : 1;
		EXPECT_EQ(differing, 0u) << "frame " << frame;
	}
	tasks.shutdown();
}

TEST(TransformSystemThreads, ModifiersRunOnceEveryLevelIsWritten) {
	qn::task_system tasks;
	const qn_test::ScopedGlobal<qn::task_system *> swap{qn::g_task_system, &tasks};
	ASSERT_TRUE(tasks.startup(3));
	Forest forest;
	// On nodes of the deepest level, whose batches run last.
	std::vector<std::shared_ptr<CheckingModifier>> modifiers;
	for (size_t i = 0; i < 8; ++i) {
		auto modifier = std::make_shared<CheckingModifier>();
		// The deepest level is at the front of the list, so even the highest index, 7 * 97 = 679,
		// is among its 1100 nodes, which have the parent that ModifyWorld reads.
		forest.nodes[i * 97]->AddComponent(modifier);
		forest.system->AddComponent(modifier);
		modifiers.push_back(modifier);
	}
	for (int frame = 0; frame < 10; ++frame)
		forest.Frame(frame);
	for (const auto &modifier : modifiers) {
		EXPECT_EQ(modifier->calls.load(), 10);
		EXPECT_EQ(modifier->stale.load(), 0);
	}
	tasks.shutdown();
}

TEST(TransformSystemThreads, HostThreadSetsWhileTheSystemCommits) {
	qn::task_system tasks;
	const qn_test::ScopedGlobal<qn::task_system *> swap{qn::g_task_system, &tasks};
	ASSERT_TRUE(tasks.startup(3));
	Forest forest;
	const auto moved = forest.nodes.back()->GetTransform(); // a root
	std::atomic<bool> done{false};
	std::thread host([&] {
		for (int i = 1; i <= 4000; ++i)
			moved->SetPosition(Vector3(float(i % 100), 0.f, 0.f));
		done.store(true);
	});
	// At least three commits, and more until the host thread has made its last set.
	for (int frame = 0; frame < 3 || !done.load(); ++frame) {
		forest.system->Commit();
		ASSERT_TRUE(qn::task_system::wait_set(forest.system->commit_set, true));
	}
	// Joined before the final set; otherwise a late one from the host thread could replace (5, 6,
	// 7) ahead of the last commit.
	host.join();
	moved->SetPosition(Vector3(5.f, 6.f, 7.f));
	forest.system->Commit();
	ASSERT_TRUE(qn::task_system::wait_set(forest.system->commit_set, true));
	EXPECT_EQ(moved->GetWorld().GetTranslation(), Vector3(5.f, 6.f, 7.f));
	tasks.shutdown();
}

} // namespace
