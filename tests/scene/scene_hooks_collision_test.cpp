// The scene's dispatch of physics contacts to the collision delegates of its logic scripts,
// with the test script and physics engines: which pairs reach which script, with which other
// node, points and normals, and what happens without a physics system or once the scene died.

#include "scene/components/script.h"
#include "scene/components/script_system.h"
#include "scene/components/vm.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/physics/physic_system.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_physics_engine.h"
#include "tests/support/test_script_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qn_test;
using qn::Vector3;

namespace {

// One call of a collision delegate as the script saw it.
struct Hit {
	// Stays empty when the first argument is not a wrapped value or the argument count is not
	// three.
	std::shared_ptr<qn::Node> other;
	std::vector<int> keys;
	std::vector<Vector3> positions;
	std::vector<Vector3> normals;
};

// Builds a scene with a script system, a physics system and three nodes, each carrying one logic
// script. The tests set contacts on the physics system, fill in delegates per script and emit them
// through the script system, which reaches the scene by its signal.
class CollisionDispatch : public testing::Test {
protected:
	// The systems and nodes go in first and are committed together; the scripts are loaded after
	// that.
	CollisionDispatch() {
		scene->AddSystem(scripts);
		scene->AddSystem(physics);
		a = AddScripted("A");
		b = AddScripted("B");
		c = AddScripted("C");
		CommitScene(*scene);
		for (const auto &script : {a, b, c})
			scripts->Load(*script);
	}

	std::shared_ptr<qn::LogicScript> AddScripted(const std::string &name) {
		auto script = std::make_shared<qn::LogicScript>(name + ".lua");
		scene->AddNode(MakeNode(name, {script}));
		return script;
	}

	// A delegate that notes each call into `hits`.
	std::shared_ptr<qn::VMValue> Noting(std::vector<Hit> &hits) {
		// The vector is captured by reference, so it must outlive every emit that uses the
		// delegate.
		return scripts->vm->NewFunction([&hits](const qn::VM::Values &args) {
			Hit hit;
			// A call with another number of arguments is still noted, as an empty hit, so the
			// tests see it in the count instead of losing it.
			if (args.size() == 3) {
				const TestVMValue *other = TestVMValue::As(args[0]);
				if (other && other->kind == TestVMValue::Value)
					hit.other = *other->value.Get<std::shared_ptr<qn::Node>>();
				// Points arrive as a keyed table; the keys are kept so that a test can check where
				// the numbering starts.
				for (const auto &[key, value] : TestVMValue::As(args[1])->elements) {
					hit.keys.push_back(key);
					hit.positions.push_back(*TestVMValue::As(value)->value.Get<Vector3>());
				}
				for (const auto &[key, value] : TestVMValue::As(args[2])->elements)
					hit.normals.push_back(*TestVMValue::As(value)->value.Get<Vector3>());
			}
			hits.push_back(hit);
			return qn::VM::Values{};
		});
	}

	static qn::ContactPair Pair(const std::shared_ptr<qn::Node> &first, const std::shared_ptr<qn::Node> &second,
		uint8_t count) {
		// All four points are filled whatever the count is, so reading past the count shows up as
		// extra entries. The first has position (1, 0, 0) and normal (0, 1, -1); with a count of 3
		// the one at (4, 0, 0) must not appear.
		qn::ContactPair pair;
		pair.a = first;
		pair.b = second;
		pair.count = count;
		for (int i = 0; i < 4; ++i)
			pair.points[size_t(i)] = {Vector3(float(i + 1), 0.f, 0.f), Vector3(0.f, float(i + 1), -1.f)};
		return pair;
	}

	// The tasks and scene types are declared first, so they are in place before the scene and its
	// systems are built and are destroyed after them.
	ScopedTasks tasks;
	ScopedSceneTypes types;
	std::shared_ptr<qn::Scene> scene = std::make_shared<qn::Scene>();
	std::shared_ptr<TestScriptSystem> scripts = std::make_shared<TestScriptSystem>();
	std::shared_ptr<TestPhysicSystem> physics = std::make_shared<TestPhysicSystem>();
	std::shared_ptr<qn::LogicScript> a, b, c;
};

// One emit with two pairs: A and B touch at three points, while A and C are listed without any.
TEST_F(CollisionDispatch, EachPairWithPointsReachesTheScriptsOfItsTwoNodes) {
	physics->SetContacts({Pair(a->GetNode(), b->GetNode(), 3), Pair(a->GetNode(), c->GetNode(), 0)});
	std::vector<Hit> hits_a, hits_b, hits_c;
	qn::ScriptLogicDlgts delegates;
	delegates.collision[a] = Noting(hits_a);
	delegates.collision[b] = Noting(hits_b);
	delegates.collision[c] = Noting(hits_c);
	scripts->EmitLogicDelegates(delegates);

	// A sees B with the points and normals as stored, numbered from 1.
	ASSERT_EQ(hits_a.size(), 1u);
	EXPECT_EQ(hits_a[0].other, b->GetNode());
	EXPECT_EQ(hits_a[0].keys, (std::vector<int>{1, 2, 3}));
	EXPECT_EQ(hits_a[0].positions, (std::vector<Vector3>{Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0)}));
	EXPECT_EQ(hits_a[0].normals, (std::vector<Vector3>{Vector3(0, 1, -1), Vector3(0, 2, -1), Vector3(0, 3, -1)}));
	// B sees A and the normals negated.
	ASSERT_EQ(hits_b.size(), 1u);
	EXPECT_EQ(hits_b[0].other, a->GetNode());
	EXPECT_EQ(hits_b[0].positions, hits_a[0].positions);
	// The script on the second side gets each normal turned round: (0, 2, -1) is seen as (0, -2,
	// 1). The positions stay the same for both.
	EXPECT_EQ(hits_b[0].normals, (std::vector<Vector3>{Vector3(0, -1, 1), Vector3(0, -2, 1), Vector3(0, -3, 1)}));
	// The pair of A and C has no point: no call.
	EXPECT_TRUE(hits_c.empty());
	// Each call ran in its script's context.
	ASSERT_EQ(scripts->vm->calls.size(), 2u);
	for (const auto &call : scripts->vm->calls) {
		// The call is recognised by its function, so the test does not depend on which of the two
		// scripts was served first.
		const bool of_a = call.function == delegates.collision[a];
		EXPECT_EQ(call.context, of_a ? a->run_context : b->run_context);
		EXPECT_TRUE(call.context);
	}
	// Every exchange with the VM ran under its mutex, which the emitter holds.
	EXPECT_EQ(scripts->vm->unlocked_operations.load(), 0);
}

TEST_F(CollisionDispatch, PairsAreWalkedInBufferOrderAndAScriptOnBothSidesIsCalledOnceAsA) {
	// Only A has a delegate and it is in three of the four pairs. It is second in the pair with C,
	// so that normal is negated; the pair with itself gives a single call with all four points;
	// the pair of B and C is passed over; in the last pair it is first.
	physics->SetContacts({Pair(c->GetNode(), a->GetNode(), 1), Pair(a->GetNode(), a->GetNode(), 4),
		Pair(b->GetNode(), c->GetNode(), 2), Pair(a->GetNode(), b->GetNode(), 1)});
	std::vector<Hit> hits;
	qn::ScriptLogicDlgts delegates;
	delegates.collision[a] = Noting(hits);
	scripts->EmitLogicDelegates(delegates);
	ASSERT_EQ(hits.size(), 3u);
	EXPECT_EQ(hits[0].other, c->GetNode());
	EXPECT_EQ(hits[0].normals, (std::vector<Vector3>{Vector3(0, -1, 1)}));
	EXPECT_EQ(hits[1].other, a->GetNode());
	EXPECT_EQ(hits[1].keys, (std::vector<int>{1, 2, 3, 4}));
	EXPECT_EQ(hits[1].normals[3], Vector3(0, 4, -1)) << "as A: the normals as stored";
	EXPECT_EQ(hits[2].other, b->GetNode());
}

TEST_F(CollisionDispatch, OnlyTheCurrentContactBufferIsRead) {
	// The second call makes a new buffer current. A hit that names B would mean the earlier
	// contacts were still being read.
	physics->SetContacts({Pair(a->GetNode(), b->GetNode(), 1)});
	physics->SetContacts({Pair(a->GetNode(), c->GetNode(), 1)});
	std::vector<Hit> hits;
	qn::ScriptLogicDlgts delegates;
	delegates.collision[a] = Noting(hits);
	scripts->EmitLogicDelegates(delegates);
	ASSERT_EQ(hits.size(), 1u);
	EXPECT_EQ(hits[0].other, c->GetNode());
}

TEST_F(CollisionDispatch, ScriptsWithoutANodeAreSkipped) {
	physics->SetContacts({Pair(a->GetNode(), b->GetNode(), 1)});
	std::vector<Hit> hits;
	qn::ScriptLogicDlgts delegates;
	// This script was never added to a node, so no pair can match it, although the contacts do
	// have a point.
	delegates.collision[std::make_shared<qn::LogicScript>("loose.lua")] = Noting(hits);
	scripts->EmitLogicDelegates(delegates);
	EXPECT_TRUE(hits.empty());
}

// The script is on a committed node and has a delegate, so the lack of a physics system is the
// only thing that keeps it from being considered for contacts.
TEST(CollisionDispatchWithout, APhysicsSystemNothingIsCalled) {
	ScopedTasks tasks;
	ScopedSceneTypes types;
	auto scene = std::make_shared<qn::Scene>();
	auto scripts = std::make_shared<TestScriptSystem>();
	scene->AddSystem(scripts);
	auto script = std::make_shared<qn::LogicScript>("a.lua");
	scene->AddNode(MakeNode("A", {script}));
	CommitScene(*scene);
	int calls = 0;
	qn::ScriptLogicDlgts delegates;
	delegates.collision[script] = scripts->vm->NewFunction([&](const qn::VM::Values &) {
		++calls;
		return qn::VM::Values{};
	});
	scripts->EmitLogicDelegates(delegates);
	EXPECT_EQ(calls, 0);
	// The VM's own log is checked as well as the counter, so a call of any other function would
	// also be noticed.
	EXPECT_TRUE(scripts->vm->calls.empty());
}

// The systems and the node are created outside the inner block so that they outlive the scene,
// which ends at the closing brace.
TEST(CollisionDispatchWithout, ALiveSceneTheScriptSystemCallsNothing) {
	ScopedTasks tasks;
	ScopedSceneTypes types;
	auto scripts = std::make_shared<TestScriptSystem>();
	auto physics = std::make_shared<TestPhysicSystem>();
	auto script = std::make_shared<qn::LogicScript>("a.lua");
	auto node = MakeNode("A", {script});
	{
		auto scene = std::make_shared<qn::Scene>();
		scene->AddSystem(scripts);
		scene->AddSystem(physics);
		scene->AddNode(node);
		CommitScene(*scene);
		// Adding the script system connected the scene to its signal exactly once; this gives the
		// later zero its meaning.
		EXPECT_EQ(scripts->logic_delegates_signal.ConnectionCount(), 1u);
	}
	// The script system a tool shares outlives the scene: its signal no longer reaches it.
	EXPECT_EQ(scripts->logic_delegates_signal.ConnectionCount(), 0u);
	// The pair names the node on both sides and has one point, so a scene still connected would
	// have a contact to deliver.
	physics->SetContacts({[&] {
		qn::ContactPair pair;
		pair.a = node;
		pair.b = node;
		pair.count = 1;
		return pair;
	}()});
	qn::ScriptLogicDlgts delegates;
	delegates.collision[script] = scripts->vm->NewFunction([](const qn::VM::Values &) { return qn::VM::Values{}; });
	// Emitting on a signal without connections has to do nothing, and the VM's log stays empty.
	scripts->EmitLogicDelegates(delegates);
	EXPECT_TRUE(scripts->vm->calls.empty());
}

} // namespace
