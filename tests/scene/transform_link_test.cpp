// How a transform reaches the matrices of the system that adopted it: through the arrays the
// system shares with it, for exactly as long as that system holds it and lives.

#include "foundation/task_system.h"
#include "scene/components/transform.h"
#include "scene/components/transform_system.h"
#include "scene/graph/node.h"
#include "scene/graph/scene_system.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using qn::Matrix4;
using qn::Node;
using qn::Transform;
using qn::TransformSystem;
using qn::Vector3;

// A system of another kind that takes the link of whatever it is handed.
class OtherSystem : public qn::SceneSystem {
public:
	void AddComponent(const std::shared_ptr<qn::Component> &c) override { qn::Component::SetSystem(c, shared_from_this()); }
	void RemoveComponent(const std::shared_ptr<qn::Component> &c) override { qn::Component::SetSystem(c, nullptr); }
};

// A node with a transform at `position` whose parent node has a transform at `parent_position`:
// adopted, the child's world matrix is the sum of the two, detached only its own position.
struct Pair {
	Pair(const Vector3 &parent_position, const Vector3 &position) {
		parent->AddComponent(std::make_shared<Transform>());
		parent->GetTransform()->SetPosition(parent_position);
		child->AddComponent(std::make_shared<Transform>());
		child->GetTransform()->SetPosition(position);
		child->GetTransform()->SetParent(parent);
	}
	void AdoptBy(TransformSystem &system) const {
		system.AddComponent(parent->GetTransform());
		system.AddComponent(child->GetTransform());
	}
	std::shared_ptr<Node> parent = std::make_shared<Node>("parent");
	std::shared_ptr<Node> child = std::make_shared<Node>("child");
};

class TransformLinkTest : public ::testing::Test {
protected:
	static void Commit(TransformSystem &system) {
		system.Commit();
		ASSERT_TRUE(qn::task_system::wait_set(system.commit_set, true));
	}
	static Vector3 World(const std::shared_ptr<Node> &node) { return node->GetTransform()->GetWorld().GetTranslation(); }
	static Vector3 Previous(const std::shared_ptr<Node> &node) {
		return node->GetTransform()->GetPreviousWorld().GetTranslation();
	}

	qn::task_system tasks; // no workers: tasks run where they are submitted
	const qn_test::ScopedGlobal<qn::task_system *> tasks_swap{qn::g_task_system, &tasks};
};

TEST_F(TransformLinkTest, ReadsTheSystemsMatricesOnlyWhileHeldByALiveSystem) {
	const Pair pair(Vector3(10.f, 0.f, 0.f), Vector3(1.f, 0.f, 0.f));
	auto system = std::make_shared<TransformSystem>();
	pair.AdoptBy(*system);
	EXPECT_EQ(World(pair.child), Vector3(11.f, 0.f, 0.f));

	// Both matrices follow the commits.
	pair.child->GetTransform()->SetPosition(Vector3(2.f, 0.f, 0.f));
	Commit(*system);
	EXPECT_EQ(World(pair.child), Vector3(12.f, 0.f, 0.f));
	EXPECT_EQ(Previous(pair.child), Vector3(11.f, 0.f, 0.f));

	// Released: the local matrix, for both.
	system->RemoveComponent(pair.child->GetTransform());
	EXPECT_EQ(World(pair.child), Vector3(2.f, 0.f, 0.f));
	EXPECT_EQ(Previous(pair.child), Vector3(2.f, 0.f, 0.f));

	// The parent, still held, outlives its system: local matrices once the system is gone.
	EXPECT_EQ(World(pair.parent), Vector3(10.f, 0.f, 0.f));
	pair.parent->GetTransform()->SetPosition(Vector3(20.f, 0.f, 0.f)); // queued on the system
	system.reset();
	EXPECT_EQ(pair.parent->GetTransform()->GetSystem(), nullptr);
	EXPECT_EQ(World(pair.parent), Vector3(10.f, 0.f, 0.f));
	pair.parent->GetTransform()->SetPosition(Vector3(30.f, 0.f, 0.f)); // no queue left: at once
	EXPECT_EQ(World(pair.parent), Vector3(30.f, 0.f, 0.f));
	EXPECT_EQ(Previous(pair.parent), Vector3(30.f, 0.f, 0.f));
}

TEST_F(TransformLinkTest, ANewSystemsMatricesReplaceTheOldOnes) {
	const Pair pair(Vector3(10.f, 0.f, 0.f), Vector3(1.f, 0.f, 0.f));
	auto first = std::make_shared<TransformSystem>();
	pair.AdoptBy(*first);
	first->RemoveComponent(pair.parent->GetTransform());
	first->RemoveComponent(pair.child->GetTransform());

	// Adopted the other way round by a second system: other slots, other arrays.
	auto second = std::make_shared<TransformSystem>();
	second->AddComponent(pair.child->GetTransform());
	second->AddComponent(pair.parent->GetTransform());
	EXPECT_EQ(pair.child->GetTransform()->GetSlot(), 0);
	pair.parent->GetTransform()->SetPosition(Vector3(5.f, 0.f, 0.f));
	Commit(*second);
	EXPECT_EQ(World(pair.child), Vector3(6.f, 0.f, 0.f));
	EXPECT_EQ(Previous(pair.child), Vector3(11.f, 0.f, 0.f));

	// The first system's end changes nothing for transforms it no longer holds.
	first.reset();
	EXPECT_EQ(World(pair.child), Vector3(6.f, 0.f, 0.f));
}

TEST_F(TransformLinkTest, ALinkTakenOverByAnotherKindOfSystemGivesTheLocalMatrix) {
	const Pair pair(Vector3(10.f, 0.f, 0.f), Vector3(1.f, 0.f, 0.f));
	auto system = std::make_shared<TransformSystem>();
	pair.AdoptBy(*system);
	auto other = std::make_shared<OtherSystem>();
	other->AddComponent(pair.child->GetTransform());
	EXPECT_EQ(World(pair.child), Vector3(1.f, 0.f, 0.f));
	EXPECT_EQ(Previous(pair.child), Vector3(1.f, 0.f, 0.f));
	EXPECT_FALSE(system->Holds(*pair.child->GetTransform()));
	EXPECT_EQ(World(pair.parent), Vector3(10.f, 0.f, 0.f));
}

// Culling workers read the matrices of many transforms at once between commits, and may still
// hold transforms when the system goes.
TEST(TransformLinkThreads, ManyReadersBetweenCommitsSeeTheCommittedMatrices) {
	constexpr int kNodes = 2000;
	qn::task_system tasks;
	ASSERT_TRUE(tasks.startup(3));
	const qn_test::ScopedGlobal<qn::task_system *> tasks_swap{qn::g_task_system, &tasks};
	auto system = std::make_shared<TransformSystem>();
	std::vector<std::shared_ptr<Node>> nodes;
	for (int i = 0; i < kNodes; ++i) {
		auto node = std::make_shared<Node>("node");
		node->AddComponent(std::make_shared<Transform>());
		node->GetTransform()->SetPosition(Vector3(float(i), 0.f, 0.f));
		system->AddComponent(node->GetTransform());
		nodes.push_back(std::move(node));
	}
	for (int frame = 1; frame <= 3; ++frame) {
		for (int i = 0; i < kNodes; ++i)
			nodes[size_t(i)]->GetTransform()->SetPosition(Vector3(float(i), float(frame), 0.f));
		system->Commit();
		ASSERT_TRUE(qn::task_system::wait_set(system->commit_set, true));
		std::atomic<int> wrong{0};
		std::vector<std::thread> readers;
		for (int r = 0; r < 4; ++r)
			readers.emplace_back([&] {
				for (int i = 0; i < kNodes; ++i) {
					const Transform &transform = *nodes[size_t(i)]->GetTransform();
					if (transform.GetWorld().GetTranslation() != Vector3(float(i), float(frame), 0.f) ||
						transform.GetPreviousWorld().GetTranslation() != Vector3(float(i), float(frame - 1), 0.f))
						++wrong;
				}
			});
		for (auto &reader : readers)
			reader.join();
		EXPECT_EQ(wrong.load(), 0) << "frame " << frame;
	}
	tasks.wait_all();
	system.reset();
	// Every transform outlived the system: local matrices, read from any thread.
	std::thread late([&] {
		EXPECT_EQ(nodes.back()->GetTransform()->GetWorld().GetTranslation(), Vector3(float(kNodes - 1), 3.f, 0.f));
	});
	late.join();
	tasks.shutdown();
}

} // namespace
