#include "scene/components/script.h"
#include "scene/components/script_system.h"
#include "scene/graph/scene.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_script_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Scripts read on one thread, readiness asked on another, sets and calls landing in commit tasks
// on the workers: every exchange with the VM holds its mutex (the test VM checks each operation,
// and TSan would see its unguarded maps race otherwise).
TEST(ScriptVMThreads, EveryExchangeHoldsTheVMMutex) {
	qn_test::ScopedTasks tasks(3);
	ASSERT_TRUE(tasks.started);
	qn_test::ScopedSceneTypes types;
	auto scene = std::make_shared<qn::Scene>();
	auto engine = std::make_shared<qn_test::TestScriptSystem>();
	scene->AddSystem(engine);

	std::vector<std::shared_ptr<qn::LogicScript>> scripts;
	for (int i = 0; i < 3; ++i) {
		auto script = std::make_shared<qn::LogicScript>("logic/s" + std::to_string(i) + ".lua");
		script->parameters.params.push_back(std::make_shared<qn::ScriptParam>(qn::ScriptParam{"n", "Int", {}}));
		scene->AddNode(qn_test::MakeNode("n" + std::to_string(i), {script}));
		scripts.push_back(script);
	}
	qn_test::CommitScene(*scene);
	std::atomic<int> called{0};
	for (const auto &script : scripts) {
		engine->Load(*script, {{"n", qn::MakeTypeValue(int32_t(0))}});
		engine->vm->SetFunction(script->env, "Tick", [&](const qn::VM::Values &) {
			++called;
			return qn::VM::Values{};
		});
		script->is_ready_function = engine->vm->NewFunction([](const qn::VM::Values &) {
			return qn::VM::Values{qn_test::TestVMValue::Of(qn::MakeTypeValue(true))};
		});
	}

	constexpr int kFrames = 8;
	std::atomic<bool> done{false};
	std::atomic<int> reads{0};
	std::thread reader([&] {
		while (!done) {
			for (const auto &script : scripts) {
				script->Get("n");
				EXPECT_EQ(script->GetReadyState(), 1);
				++reads;
			}
		}
	});
	for (int frame = 1; frame <= kFrames; ++frame) {
		for (const auto &script : scripts) {
			script->Set("n", qn::MakeTypeValue(int32_t(frame)));
			script->Call("Tick", {qn::MakeTypeValue(frame)});
		}
		qn_test::CommitScene(*scene);
	}
	done = true;
	reader.join();

	for (const auto &script : scripts)
		EXPECT_EQ(*script->Get("n").Get<int32_t>(), kFrames);
	EXPECT_EQ(called, kFrames * 3);
	EXPECT_GT(reads, 0);
	{
		const std::lock_guard lock(engine->record_mutex);
		EXPECT_EQ(engine->parameter_changes.size(), size_t(kFrames * 3));
	}
	EXPECT_GT(engine->vm->operations, kFrames * 3 * 4);
	EXPECT_EQ(engine->vm->unlocked_operations, 0);
}

// The test VM's own check catches an exchange made without the mutex.
TEST(ScriptVMThreads, TheTestVMNoticesAnUnlockedExchange) {
	qn_test::ScopedSceneTypes types;
	auto vm = qn_test::TestVM::Make();
	vm->NewContainer();
	EXPECT_EQ(vm->unlocked_operations, 1);
	{
		const std::lock_guard lock(vm->mutex);
		vm->NewContainer();
	}
	EXPECT_EQ(vm->unlocked_operations, 1);
	EXPECT_EQ(vm->operations, 2);
}

} // namespace
