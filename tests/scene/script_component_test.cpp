/*
 * Puts script components into a scene whose script system is a test engine and follows them
 * through adoption, loading, reading, writing, calling and saving. Reads go to the script's VM at
 * once, while writes and calls wait in the engine's queue for the commit. The test VM counts its
 * operations and those made without its lock, and several tests end by checking that the second
 * count is 0. Later parts write scripts to a document and read them back, connect the render hooks
 * to a render system and check the VM's conversions and signals.
 */
#include "engine/render/render_system.h"
#include "reflection/declare.h"
#include "reflection/math_types.h"
#include "reflection/serialization.h"
#include "scene/components/script.h"
#include "scene/components/script_system.h"
#include "scene/components/vm.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/log_capture.h"
#include "tests/support/render_system_fixture.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/test_script_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A value type whose registered name has the FNV-1a hash of "Bool" (found by search once).
struct CollidingBool {
	// Four bytes wide, unlike a bool. The readiness test stores 1 in it to see whether the value
	// is taken for true.
	int32_t value = 0;
};

// A value type that the document writer cannot write.
struct Unwritable {
	float value = 0.f;
};

} // namespace

// Eight characters that hash like the four of "Bool", as the static assertion below makes sure. A
// check by hash alone cannot tell the two types apart, so the name must not be changed casually.
QN_TYPE_NAME(CollidingBool, "mdxsAACC")
QN_TYPE_NAME(Unwritable, "Unwritable")

static_assert(qn::HashTypeName("mdxsAACC", 8) == qn::HashTypeName("Bool", 4));

namespace {

using qn_test::TestScriptSystem;
using qn_test::TestVM;
using qn_test::TestVMValue;

// Refuses both directions and touches neither the document nor the value, so the caller has to
// cope with a value that was not written.
class FailingSerializer : public qn::TypeSerializer {
public:
	bool Read(qn::DocumentReader &, void *, qn::Type *, qn::DeserializationContext *, const std::string &) override {
		return false;
	}
	bool Write(qn::DocumentWriter &, const void *, qn::Type *, qn::SerializationContext *,
	           const std::string &) override {
		return false;
	}
};

// A scene with the test script engine as its script system, tasks inline.
class ScriptTest : public ::testing::Test {
protected:
	// The members are already built when this runs. Types and serializers are registered before
	// the engine joins the scene.
	ScriptTest() {
		// Declaring the script types leaves the parameter list without a serializer; the document
		// tests need the one attached here.
		qn::RegisterScriptSerializers(&types.registry);
		types.registry.DeclareType<CollidingBool>();
		// The type keeps the serializer in an owning pointer, so the object is not deleted by
		// hand.
		types.registry.DeclareType<Unwritable>()->SetSerializer(new FailingSerializer());
		scene->AddSystem(engine);
	}

	// Pairs the value's address with its registered type. T has to be known to the registry, which
	// is why the constructor declares the two local types.
	template <typename T> qn::TypeValue Value(const T &value) {
		return qn::TypeValue(types.registry.GetType<T>(), &value);
	}

	// A logic script on a node of the scene, adopted by the engine once committed.
	std::shared_ptr<qn::LogicScript> AddScript(const std::string &path = "logic/walk.lua") {
		// Includes the commit, so the script returned already belongs to the engine, but it is not
		// loaded yet. Repeated calls add further nodes with the same name to the same scene.
		auto script = std::make_shared<qn::LogicScript>(path);
		scene->AddNode(qn_test::MakeNode("scripted", {script}));
		qn_test::CommitScene(*scene);
		return script;
	}

	void Declare(qn::Script &script, const std::string &name, const std::string &type) {
		// Appends without looking for the name, so a test can declare one parameter twice. The
		// value stays empty.
		script.parameters.params.push_back(std::make_shared<qn::ScriptParam>(qn::ScriptParam{name, type, {}}));
	}

	// The task scope and the types come first, so they are still in place while the engine and the
	// scene below are destroyed.
	qn_test::ScopedTasks tasks;
	qn_test::ScopedSceneTypes types;
	std::shared_ptr<qn::Scene> scene = std::make_shared<qn::Scene>();
	std::shared_ptr<TestScriptSystem> engine = std::make_shared<TestScriptSystem>();
};

TEST_F(ScriptTest, KindsNameThemselvesAndShareTheScriptAspect) {
	const std::shared_ptr<qn::Script> scripts[] = {std::make_shared<qn::LogicScript>("a.lua"),
	                                               std::make_shared<qn::RenderScript>("b.lua")};
	const char *names[] = {"LogicScript", "RenderScript"};
	for (size_t i = 0; i < 2; ++i) {
		const auto &script = scripts[i];
		EXPECT_EQ(script->GetTypeName(), names[i]);
		EXPECT_EQ(script->GetAspect(), "Script");
		EXPECT_EQ(script->type, types.registry.FindType(names[i]));
		EXPECT_EQ(script->GetSharedPtr(), script);
		EXPECT_TRUE(script->IsEnabled());
		EXPECT_TRUE(script->IsShownInEditor());
		EXPECT_FALSE(script->GetDoNotSerialize());
		// A new script starts with status 1 although it is not loaded, so status alone does not
		// tell whether it can run.
		EXPECT_EQ(script->GetStatus(), 1);
		EXPECT_FALSE(script->IsLoaded());
		EXPECT_FALSE(script->GetEngineHandle());
	}
	// Lives on the stack with no shared pointer owning it, so there is nothing to share and the
	// call throws.
	qn::LogicScript unowned;
	EXPECT_THROW(unowned.GetSharedPtr(), std::bad_weak_ptr);

	// Any shared object will do as a handle, since the core hands it back without looking inside.
	const auto handle = std::make_shared<int>(7);
	scripts[0]->engine_handle = handle;
	EXPECT_EQ(scripts[0]->GetEngineHandle(), handle);
	EXPECT_EQ(types.registry.FindType("sLogicScript"), types.registry.FindType("std::shared_ptr<qn::LogicScript>"));
	EXPECT_EQ(types.registry.FindType("sRenderScript"), types.registry.FindType("std::shared_ptr<qn::RenderScript>"));
	EXPECT_EQ(types.registry.FindType("std::shared_ptr<Script>"), types.registry.FindType("std::shared_ptr<qn::Script>"));
}

TEST_F(ScriptTest, TheEngineAdoptsScriptsOnly) {
	auto script = std::make_shared<qn::LogicScript>("logic/walk.lua");
	auto other = std::make_shared<qn_test::ValueComponent>();
	// Both components sit on one node and reach the engine in the same commit. It takes the script
	// and refuses the other, which is left without a system.
	scene->AddNode(qn_test::MakeNode("scripted", {script, other}));
	qn_test::CommitScene(*scene);
	EXPECT_EQ(script->GetScriptSystem(), engine);
	// Adoption ties the script to the engine's call queue. Later changes to the script wait there
	// until a commit.
	EXPECT_TRUE(script->commit_queue.Is(engine->call_queue));
	EXPECT_FALSE(other->GetSystem());
	ASSERT_EQ(engine->scripts.size(), 1u);
	EXPECT_EQ(engine->scripts[0], script);
}

// Either change makes the script leave the engine and come back at the commit, so the engine can
// treat it as new.
TEST_F(ScriptTest, ChangingThePathOrTheMasterVMChoiceHandsTheScriptToTheEngineAgain) {
	auto script = AddScript();
	ASSERT_EQ(engine->adoptions, 1);
	const struct {
		const char *name;
		std::function<void()> change;
	} changes[] = {{"path", [&] { script->SetPath("logic/run.lua"); }},
	               {"master VM", [&] { script->SetRunOnMasterVM(false); }}};
	// AddScript accounts for the first adoption. After the path change the counts are 1 withdrawal
	// and 2 adoptions, after the VM change 2 and 3, so withdrawals always trail by one here.
	int expected = 1;
	for (const auto &c : changes) {
		c.change();
		qn_test::CommitScene(*scene);
		++expected;
		EXPECT_EQ(engine->withdrawals, expected - 1) << c.name;
		EXPECT_EQ(engine->adoptions, expected) << c.name;
		// Coming back must not leave a second entry for the same script in the engine's list.
		ASSERT_EQ(engine->scripts.size(), 1u) << c.name;
		EXPECT_EQ(engine->scripts[0], script) << c.name;
		EXPECT_EQ(script->GetScriptSystem(), engine) << c.name;
	}
	// A disabled script is withdrawn and not offered again.
	script->SetEnabled(false);
	qn_test::CommitScene(*scene);
	// The new path is stored, but a disabled script is not handed over again, so the number of
	// adoptions stays where it was.
	script->SetPath("logic/idle.lua");
	qn_test::CommitScene(*scene);
	EXPECT_EQ(engine->adoptions, expected);
	EXPECT_TRUE(engine->scripts.empty());
	EXPECT_EQ(script->GetPath(), "logic/idle.lua");
}

TEST_F(ScriptTest, ReadinessFollowsStatusPathLoadedAndTheIsReadyFunction) {
	const qn::VM::Values kNone;
	// Wraps a typed value as the list a function with a single result returns.
	const auto one = [](qn::TypeValue value) { return qn::VM::Values{TestVMValue::Of(std::move(value))}; };
	struct Case {
		const char *name;
		uint8_t status;
		bool loaded;
		// What the IsReady function returns; no function when empty and `callable` is false.
		std::function<qn::VM::Values()> returns;
		uint8_t expected;
		bool warns;
	};
	// The rules apply in this order. Status 2 answers 2 and a script that is not loaded answers 0,
	// both without a call. Otherwise the function is called, and a single bool decides over the
	// status: true with status 0 gives 1. Any other single value is ignored in favour of the
	// status. No value or two values do the same, with a warning. Without a function the status
	// answers.
	const Case cases[] = {
		{"true with status 0", 0, true, [&] { return one(Value(true)); }, 1, false},
		{"false with status 1", 1, true, [&] { return one(Value(false)); }, 0, false},
		{"a number with status 1", 1, true, [&] { return one(Value(1.f)); }, 1, false},
		{"a number with status 0", 0, true, [&] { return one(Value(1.f)); }, 0, false},
		{"not loaded", 1, false, [&] { return one(Value(true)); }, 0, false},
		{"nothing, status 1", 1, true, [&] { return kNone; }, 1, true},
		{"two values, status 0", 0, true, [&] { return qn::VM::Values{one(Value(true))[0], one(Value(true))[0]}; }, 0,
		 true},
		// Its first byte reads as true; it is no bool all the same.
		{"a type hashing as Bool", 0, true, [&] { return one(Value(CollidingBool{1})); }, 0, false},
		{"status 2", 2, true, [&] { return one(Value(true)); }, 2, false},
		{"no function, status 1", 1, true, nullptr, 1, false},
		{"no function, status 0", 0, true, nullptr, 0, false},
	};
	for (const Case &c : cases) {
		// The case name goes into the path, so the warning that is looked for can only come from
		// this case's script.
		auto script = AddScript("logic/" + std::string(c.name) + ".lua");
		engine->Load(*script);
		// Set after the load, so the values of the case are the last ones written.
		script->SetLoaded(c.loaded);
		script->SetStatus(c.status);
		int calls = 0;
		if (c.returns)
			script->is_ready_function = engine->vm->NewFunction([&](const qn::VM::Values &args) {
				EXPECT_TRUE(args.empty());
				++calls;
				return c.returns();
			});
		const size_t calls_before = engine->vm->calls.size();
		// Not one of the possible answers 0, 1 and 2, so a call that left it untouched would be
		// noticed.
		uint8_t state = 9;
		const auto lines = qn_test::log_lines(qn_test::capture_log(qn_test::kEveryLogLevel, [&] {
			state = script->GetReadyState();
		}));
		EXPECT_EQ(state, c.expected) << c.name;
		EXPECT_EQ(qn_test::contains(lines, "warn: IsReady() function in script " + script->GetPath() +
		                                       " should return a single boolean value"),
		          c.warns)
			<< c.name;
		// The cases in which the function has to run: there is one, the script is loaded and its
		// status is not 2.
		if (c.returns && c.loaded && c.status != 2) {
			EXPECT_EQ(calls, 1) << c.name;
			ASSERT_EQ(engine->vm->calls.size(), calls_before + 1) << c.name;
			// The readiness call passes the script's run context. Script::Call, tested further
			// down, passes none.
			EXPECT_EQ(engine->vm->calls.back().context, script->run_context) << c.name;
		} else {
			EXPECT_EQ(calls, 0) << c.name;
		}
		// State 2 counts as ready too, since anything but 0 does: a failed script must not keep
		// others waiting. The question may log the warning again, hence the capture.
		qn_test::capture_log([&] { EXPECT_EQ(script->IsReady(), c.expected != 0) << c.name; });
	}
	// The counter must stay at 0, so the readiness check has to hold the VM's lock whenever it
	// works with it.
	EXPECT_EQ(engine->vm->unlocked_operations, 0);
}

TEST_F(ScriptTest, ReadinessWithoutASystemAFailedCallOrANilFunction) {
	// Without a system: an empty path is ready, a path is not, status 2 is failed whatever the path.
	for (const std::string path : {"", "logic/walk.lua"})
		for (const uint8_t status : {0, 1, 2}) {
			qn::LogicScript script(path);
			script.SetStatus(status);
			// A path with status 1 gives 0 here, since nobody has loaded the script. An empty path
			// has nothing to load and gives 1 even with status 0.
			const uint8_t expected = status == 2 ? 2 : path.empty() ? 1 : 0;
			EXPECT_EQ(script.GetReadyState(), expected) << path << " " << int(status);
		}

	auto script = AddScript();
	engine->Load(*script);
	// A value that is not a function: the call fails and the status answers, silently.
	script->is_ready_function = TestVMValue::Of(Value(true));
	script->SetStatus(0);
	std::string log = qn_test::capture_log(qn_test::kEveryLogLevel, [&] { EXPECT_EQ(script->GetReadyState(), 0); });
	// Unlike a wrong number of results, a call that fails logs nothing.
	EXPECT_EQ(log, "");
	// A nil or dangling function is not called.
	for (const bool valid : {true, false}) {
		// Two ways of not being callable: a valid value that is nil, and one of function kind that
		// is no longer valid.
		auto nil = std::make_shared<TestVMValue>(valid ? TestVMValue::Nil : TestVMValue::Function);
		nil->valid = valid;
		// Set all the same, so that a call made by mistake would go through and show in the count
		// of calls.
		nil->function = [](const qn::VM::Values &) { return qn::VM::Values{}; };
		script->is_ready_function = nil;
		const size_t before = engine->vm->calls.size();
		script->SetStatus(1);
		EXPECT_EQ(script->GetReadyState(), 1);
		EXPECT_EQ(engine->vm->calls.size(), before);
	}
	// No VM for the script: the status answers.
	engine->vm_for = [](qn::Script *) { return nullptr; };
	script->is_ready_function = engine->vm->NewFunction([&](const qn::VM::Values &) {
		ADD_FAILURE() << "called without a VM";
		return qn::VM::Values{};
	});
	EXPECT_EQ(script->GetReadyState(), 1);
}

// Reading takes no commit: the value comes straight from the script's environment, and each way of
// not finding one gives an empty value, not an error.
TEST_F(ScriptTest, GetReadsTheGlobalAtOnceThroughTheScriptsVM) {
	auto script = AddScript();
	EXPECT_TRUE(script->Get("speed").IsEmpty()); // loaded by nobody: no environment, no global
	engine->Load(*script, {{"speed", Value(2.5f)}});
	const qn::TypeValue speed = script->Get("speed");
	ASSERT_EQ(speed.type, types.registry.GetType<float>());
	EXPECT_EQ(*speed.Get<float>(), 2.5f);
	EXPECT_TRUE(script->Get("absent").IsEmpty());
	// The core never names the type it wants.
	for (const std::string &asked : engine->vm->type_names_asked)
		EXPECT_EQ(asked, "");

	// First a script that has a system but no VM, then one that has no system at all. Both read as
	// empty.
	engine->vm_for = [](qn::Script *) { return nullptr; };
	EXPECT_TRUE(script->Get("speed").IsEmpty());
	qn::LogicScript alone("logic/walk.lua");
	EXPECT_TRUE(alone.Get("speed").IsEmpty());
	EXPECT_EQ(engine->vm->unlocked_operations, 0);
}

// Before the script has a system there is no queue and no VM, so each Set is noted on the script
// itself and nobody is told.
TEST_F(ScriptTest, SetBeforeASceneWaitsInPendingValuesWithoutTheSignal) {
	auto script = std::make_shared<qn::LogicScript>("logic/walk.lua");
	Declare(*script, "speed", "Float");
	int signalled = 0;
	engine->parameter_changed_signal.Connect(
		[&](const std::shared_ptr<qn::Script> &, const std::string &) { ++signalled; });
	script->Set("speed", Value(3.f));
	script->Set("label", Value(std::string("run")));
	script->Set("speed", Value(4.f));
	// The list keeps each call in order and does not merge names: "speed" is in it twice, with 3
	// and then with 4.
	ASSERT_EQ(script->pending_values.size(), 3u);
	const char *names[] = {"speed", "label", "speed"};
	for (size_t i = 0; i < 3; ++i)
		EXPECT_EQ(script->pending_values[i].name, names[i]);
	EXPECT_EQ(*script->pending_values[2].value.Get<float>(), 4.f);
	// No operation was counted, so the VM was not touched at all.
	EXPECT_EQ(engine->vm->operations, 0);
	EXPECT_EQ(signalled, 0);

	// The engine takes them when it loads the script; the core leaves the list alone.
	scene->AddNode(qn_test::MakeNode("scripted", {script}));
	qn_test::CommitScene(*scene);
	engine->Load(*script);
	// The values are applied in order, so the later 4 wins over the 3. The list still has its
	// three entries after the load.
	EXPECT_EQ(*script->Get("speed").Get<float>(), 4.f);
	EXPECT_EQ(script->pending_values.size(), 3u);
	EXPECT_EQ(signalled, 0);
	// Taking over the waiting values does not count as a change of a parameter, so neither the
	// signal nor the queue sees it.
	EXPECT_TRUE(engine->parameter_changes.empty());
}

TEST_F(ScriptTest, SetInASceneStoresAtTheCommitAndQueuesDeclaredParametersOnly) {
	auto script = AddScript();
	Declare(*script, "speed", "Float");
	engine->Load(*script, {{"speed", Value(1.f)}});
	std::vector<std::string> signalled;
	engine->parameter_changed_signal.Connect([&](const std::shared_ptr<qn::Script> &from, const std::string &name) {
		EXPECT_EQ(from, script);
		signalled.push_back(name);
	});

	// In a scene the value waits for the commit: Get still gives 1 right after this call and 5
	// after the commit. Nothing goes into the pending list.
	script->Set("speed", Value(5.f));
	script->Set("counter", Value(int32_t(3))); // a global, but no declared parameter
	EXPECT_EQ(*script->Get("speed").Get<float>(), 1.f);
	EXPECT_TRUE(script->pending_values.empty());
	EXPECT_TRUE(signalled.empty());
	qn_test::CommitScene(*scene);

	EXPECT_EQ(*script->Get("speed").Get<float>(), 5.f);
	EXPECT_EQ(*script->Get("counter").Get<int32_t>(), 3);
	// The signal fires for both names in the order of the calls, while the list of parameter
	// changes takes the declared one only.
	EXPECT_EQ(signalled, (std::vector<std::string>{"speed", "counter"}));
	ASSERT_EQ(engine->parameter_changes.size(), 1u);
	EXPECT_EQ(engine->parameter_changes[0].script, script);
	EXPECT_EQ(engine->parameter_changes[0].name, "speed");

	// Without a VM the commit does nothing, the signal included.
	engine->vm_for = [](qn::Script *) { return nullptr; };
	// With no VM the queued write finds nowhere to go when it runs and ends without a signal, so
	// the count stays at 2.
	script->Set("speed", Value(9.f));
	qn_test::CommitScene(*scene);
	EXPECT_EQ(signalled.size(), 2u);
	// Asked of the VM directly, because the script's own Get would give an empty value here for
	// lack of a VM.
	EXPECT_EQ(*engine->vm->GetValue(script->env, "speed").Get<float>(), 5.f);

	// The queue without the parameter lookup.
	engine->vm_for = nullptr;
	// Called directly, it does not ask whether the parameter is declared. The entry still waits
	// for the commit: the list has 1 entry before it and 2 after.
	engine->QueueParameterChanged(script, "undeclared");
	EXPECT_EQ(engine->parameter_changes.size(), 1u);
	qn_test::CommitScene(*scene);
	ASSERT_EQ(engine->parameter_changes.size(), 2u);
	EXPECT_EQ(engine->parameter_changes[1].name, "undeclared");
	EXPECT_EQ(engine->vm->unlocked_operations, 0);
}

TEST_F(ScriptTest, CallRunsAtTheCommitWithConvertedArgumentsAndNoContext) {
	auto script = AddScript();
	engine->Load(*script);
	std::vector<qn::TypeValue> received;
	// Put into the script's environment, where Call looks the function up by name. It unpacks what
	// it gets back into typed values, so the checks see the result of the conversion.
	engine->vm->SetFunction(script->env, "Jump", [&](const qn::VM::Values &args) {
		for (const auto &arg : args)
			received.push_back(TestVMValue::As(arg)->value);
		return qn::VM::Values{TestVMValue::Of(Value(true))};
	});
	script->Call("Jump", {Value(2.f), Value(std::string("high"))});
	// Call returns before anything has run, so a caller cannot expect an effect or a result from
	// it.
	EXPECT_TRUE(received.empty());
	qn_test::CommitScene(*scene);
	ASSERT_EQ(received.size(), 2u);
	EXPECT_EQ(*received[0].Get<float>(), 2.f);
	EXPECT_EQ(*received[1].Get<std::string>(), "high");
	EXPECT_FALSE(engine->vm->calls.back().context);

	// A missing function is looked up and the failed call ignored.
	script->Call("Missing", {});
	qn_test::CommitScene(*scene);
	// The call is attempted with an empty function and recorded by the test VM. Its failure goes
	// no further, so the commit is not disturbed.
	EXPECT_FALSE(engine->vm->calls.back().function);
	EXPECT_EQ(engine->vm->unlocked_operations, 0);
}

// Set keeps a value for later when there is no system, but Call does not: it logs an error and the
// request is lost, so a script has to be in a scene before it is called.
TEST_F(ScriptTest, CallWithoutAQueueLogsOncePerCallAndKeepsNothing) {
	qn::LogicScript script("logic/walk.lua");
	const auto lines = qn_test::log_lines(qn_test::capture_log(qn_test::kEveryLogLevel, [&] {
		script.Call("Jump", {});
		script.Call("Jump", {Value(1.f)});
	}));
	long count = 0;
	for (const auto &line : lines)
		count += line == "error: No commit queue in Script::Call";
	EXPECT_EQ(count, 2);
	EXPECT_TRUE(script.pending_values.empty());
}

TEST_F(ScriptTest, StoredValuesLandAtOnceOrAtTheCommit) {
	qn::LogicScript alone;
	// A script without a system has no queue to wait in, so the value is stored at once.
	alone.StoreValue("a", Value(int32_t(1)));
	EXPECT_EQ(*alone.GetStoredValue("a").Get<int32_t>(), 1);
	EXPECT_TRUE(alone.GetStoredValue("b").IsEmpty());

	auto script = AddScript();
	// Once the engine has adopted the script the store is deferred, and reading before the commit
	// gives an empty value.
	script->StoreValue("a", Value(int32_t(2)));
	EXPECT_TRUE(script->GetStoredValue("a").IsEmpty());
	qn_test::CommitScene(*scene);
	EXPECT_EQ(*script->GetStoredValue("a").Get<int32_t>(), 2);
	script->StoreValue("a", Value(int32_t(3)));
	qn_test::CommitScene(*scene);
	EXPECT_EQ(*script->GetStoredValue("a").Get<int32_t>(), 3);
	// A second store under the same name replaces the first; the pending list, in contrast, keeps
	// both.
	EXPECT_EQ(script->stored_values.size(), 1u);
}

TEST_F(ScriptTest, GetParamFindsTheFirstOfThatExactName) {
	qn::LogicScript script;
	Declare(script, "speed", "Float");
	Declare(script, "speed", "Int");
	// With two entries of one name the first declared wins, Float and not Int. Names are compared
	// with case, and an empty name finds nothing.
	EXPECT_EQ(script.GetParam("speed")->type, "Float");
	EXPECT_FALSE(script.GetParam("Speed"));
	EXPECT_FALSE(script.GetParam(""));
}

// Covers the three places a script can be: on a node, on the scene itself, or nowhere. In the last
// case the text ends after the path.
TEST_F(ScriptTest, TheComponentContextDescribesWhereTheScriptIs) {
	auto on_node = AddScript("logic/walk.lua");
	const auto node = on_node->GetNode();
	ASSERT_TRUE(node);
	EXPECT_EQ(qn::ScriptComponentContext(on_node.get()).GetDescription(),
	          "Script component (path: logic/walk.lua) attached to node scripted (uid: " +
	              std::to_string(node->GetUid()) + ")");

	auto on_scene = std::make_shared<qn::RenderScript>("render/sky.lua");
	scene->AddSceneComponent(on_scene);
	qn_test::CommitScene(*scene);
	EXPECT_EQ(qn::ScriptComponentContext(on_scene.get()).GetDescription(),
	          "Script component (path: render/sky.lua) attached to scene");

	qn::LogicScript nowhere("x.lua");
	const qn::ScriptComponentContext context(&nowhere);
	EXPECT_EQ(context.GetDescription(), "Script component (path: x.lua)");
	EXPECT_FALSE(context.GetEnvironment());
	// Set after the context was made, and the context still reports it: it asks the script at each
	// call and keeps no copy of the handle.
	nowhere.engine_handle = std::make_shared<int>(1);
	EXPECT_EQ(context.GetEnvironment(), nowhere.engine_handle);
}

// The document form of the parameter list.
class ScriptDocumentTest : public ScriptTest {
protected:
	// `script` written with a context, as a scene document writes its components.
	std::unique_ptr<qn::DocumentReader> Write(qn::DocumentFormat form, qn::LogicScript &script, bool with_context = true) {
		qn::SerializationContext context;
		return qn_test::round_trip(form, [&](qn::DocumentWriter &writer) {
			qn::Serialize(writer, &script, types.registry.GetType<qn::LogicScript>(), with_context ? &context : nullptr);
		});
	}

	std::shared_ptr<qn::LogicScript> Read(qn::DocumentReader &reader) {
		// The copy is in no scene and has no VM, so its parameters can come from the document
		// alone.
		auto copy = std::make_shared<qn::LogicScript>();
		qn::DeserializationContext context;
		qn::Deserialize(reader, copy.get(), types.registry.GetType<qn::LogicScript>(), &context);
		return copy;
	}

	// A missing "Parameters" scope and an empty one both give 0. The scope is left again, so the
	// same reader can be used for a full read afterwards.
	static uint32_t CountParameterScopes(qn::DocumentReader &reader) {
		if (!reader.EnterScope("Parameters"))
			return 0;
		const uint32_t count = reader.CountScopesNamed("Parameter");
		reader.ExitScope();
		return count;
	}
};

// Uses a bare registry, as the fixture would already have attached the serializer that has to be
// shown missing at first.
TEST(ScriptSerializers, TheDocumentRegistrationAttachesTheParameterListSerializer) {
	qn::TypeRegistry registry;
	qn::DeclareScriptTypes(registry);
	qn::Type *list = registry.FindType("ScriptParamList");
	ASSERT_TRUE(list);
	EXPECT_FALSE(list->serializer);
	qn::RegisterScriptSerializers(&registry);
	EXPECT_TRUE(dynamic_cast<qn::ScriptParamListSerializer *>(list->serializer.get()));
	qn::RegisterScriptSerializers(nullptr); // no registry, nothing to do
}

TEST_F(ScriptDocumentTest, TheLiveValuesAreWrittenWithTheTypeTheVMGives) {
	auto script = AddScript("logic/walk.lua");
	Declare(*script, "speed", "Int"); // declared Int, the VM holds a Float: the Float is written
	Declare(*script, "label", "String");
	Declare(*script, "gone", "Float"); // no such global: not written
	Declare(*script, "offset", "Vector3");
	Declare(*script, "limit", "Unwritable");
	Declare(*script, "last", "Bool");
	// Supplies globals for five of the six declared parameters. "gone" gets none, so there is no
	// live value to write for it.
	engine->Load(*script, {{"speed", Value(2.5f)},
	                       {"label", Value(std::string("hello"))},
	                       {"offset", Value(qn::Vector3{1.f, 2.f, 3.f})},
	                       {"limit", Value(Unwritable{1.f})},
	                       {"last", Value(true)}});
	for (const qn_test::Form &form : qn_test::kDocumentForms) {
		std::unique_ptr<qn::DocumentReader> reader;
		const auto lines = qn_test::log_lines(
			qn_test::capture_log(qn_test::kEveryLogLevel, [&] { reader = Write(form.format, *script); }));
		EXPECT_TRUE(qn_test::contains(lines, "warn: Cannot serialize script parameter of type Unwritable")) << form.name;
		ASSERT_TRUE(reader) << form.name;
		const auto copy = Read(*reader);
		EXPECT_EQ(copy->GetPath(), "logic/walk.lua") << form.name;
		const auto &params = copy->parameters.params;
		// The unwritable one is left incomplete and dropped on reading; the next one follows.
		ASSERT_EQ(params.size(), 4u) << form.name;
		EXPECT_EQ(params[0]->name, "speed");
		EXPECT_EQ(params[0]->type, "Float");
		EXPECT_EQ(*params[0]->value.Get<float>(), 2.5f) << form.name;
		EXPECT_EQ(params[1]->type, "String");
		EXPECT_EQ(*params[1]->value.Get<std::string>(), "hello") << form.name;
		EXPECT_EQ(params[2]->type, "Vector3");
		EXPECT_EQ(*params[2]->value.Get<qn::Vector3>(), (qn::Vector3{1.f, 2.f, 3.f})) << form.name;
		EXPECT_EQ(params[3]->name, "last");
		EXPECT_EQ(*params[3]->value.Get<bool>(), true) << form.name;
	}
	// Saving reads the globals from the VM, and it must do so under the lock.
	EXPECT_EQ(engine->vm->unlocked_operations, 0);
}

// The declared parameters are not written from their declarations. Without a VM there are no live
// values, so the whole scope is left out and a reload finds no parameters.
TEST_F(ScriptDocumentTest, NoVMNoParameterScope) {
	auto script = AddScript();
	Declare(*script, "speed", "Float");
	engine->Load(*script, {{"speed", Value(2.5f)}});
	engine->vm_for = [](qn::Script *) { return nullptr; };
	for (const qn_test::Form &form : qn_test::kDocumentForms) {
		auto reader = Write(form.format, *script);
		ASSERT_TRUE(reader) << form.name;
		EXPECT_EQ(CountParameterScopes(*reader), 0u) << form.name;
		EXPECT_TRUE(Read(*reader)->parameters.params.empty()) << form.name;
	}
	// A script outside any scene has no VM either.
	qn::LogicScript alone("logic/walk.lua");
	Declare(alone, "speed", "Float");
	for (const qn_test::Form &form : qn_test::kDocumentForms) {
		auto reader = Write(form.format, alone);
		EXPECT_EQ(CountParameterScopes(*reader), 0u) << form.name;
	}
}

TEST_F(ScriptDocumentTest, WritingWithoutAScriptInTheContextWarnsAndFails) {
	auto script = AddScript();
	Declare(*script, "speed", "Float");
	engine->Load(*script, {{"speed", Value(2.5f)}});
	const std::string warning = "warn: Cannot serialize the script component parameter list without context";
	for (const bool with_context : {false, true}) {
		// Starts as true, so the check passes only if the write was really made and refused.
		bool written = true;
		const auto lines = qn_test::log_lines(qn_test::capture_log(qn_test::kEveryLogLevel, [&] {
			auto writer = qn_test::make_writer(qn::DocumentFormatJSON);
			// The list alone: a context that holds no script, or none at all.
			qn::SerializationContext context;
			// The list does not know its script. It must be found through the context, and an
			// empty context helps no more than a null one.
			written = qn::Serialize(*writer, &script->parameters, types.registry.GetType<qn::ScriptParamList>(),
			                        with_context ? &context : nullptr);
		}));
		EXPECT_FALSE(written) << with_context;
		EXPECT_TRUE(qn_test::contains(lines, warning)) << with_context;
	}
	// A whole script written without a context.
	const auto lines = qn_test::log_lines(qn_test::capture_log(qn_test::kEveryLogLevel, [&] {
		auto writer = qn_test::make_writer(qn::DocumentFormatJSON);
		// The context argument is left out. The list inside the script meets the same obstacle,
		// and the warning shows it.
		qn::Serialize(*writer, script.get(), types.registry.GetType<qn::LogicScript>());
	}));
	EXPECT_TRUE(qn_test::contains(lines, warning));
}

// Writes documents by hand, because a live script would not produce such broken entries, and
// checks that a bad parameter does not take its neighbours with it.
TEST_F(ScriptDocumentTest, AParameterOfAnUnknownTypeOrUnreadableValueIsSkipped) {
	for (const qn_test::Form &form : qn_test::kDocumentForms) {
		auto reader = qn_test::round_trip(form.format, [](qn::DocumentWriter &w) {
			w.EnterScope("Script");
			w.WriteString("Path", "logic/walk.lua");
			w.EnterScope("Parameters");
			// Writes one complete parameter scope. The value is left to a callback, since some are
			// a single entry and others a scope of their own.
			const auto parameter = [&](const char *name, const char *type, auto &&value) {
				w.EnterScope("Parameter");
				w.WriteString("Name", name);
				w.WriteString("Type", type);
				value();
				w.ExitScope();
			};
			parameter("odd", "NoSuchType", [&] { w.WriteFloat("Value", 1.f); });
			parameter("count", "Int", [&] { w.WriteInt("Value", 7); });
			// The type is known but the stored value is a text, so reading it as an integer fails
			// and the parameter is dropped.
			parameter("wrong", "Int", [&] { w.WriteString("Value", "seven"); });
			w.EnterScope("Other"); // a foreign child is not a parameter
			w.WriteString("Name", "x");
			w.ExitScope();
			parameter("offset", "Vector3", [&] {
				w.EnterScope("Value");
				w.WriteFloat("x", 1.f);
				w.WriteFloat("y", 2.f);
				w.WriteFloat("z", 3.f);
				w.ExitScope();
			});
			// Closes "Parameters" and "Script" together.
			w.ExitScopes(2);
		});
		ASSERT_TRUE(reader) << form.name;
		const auto copy = Read(*reader);
		const auto &params = copy->parameters.params;
		// Four parameters and one foreign scope went in. "odd" and "wrong" fail and "Other" is
		// passed over, which leaves "count" and "offset".
		ASSERT_EQ(params.size(), 2u) << form.name;
		EXPECT_EQ(params[0]->name, "count");
		EXPECT_EQ(params[0]->type, "Int");
		EXPECT_EQ(*params[0]->value.Get<int32_t>(), 7) << form.name;
		EXPECT_EQ(params[1]->name, "offset");
		EXPECT_EQ(*params[1]->value.Get<qn::Vector3>(), (qn::Vector3{1.f, 2.f, 3.f})) << form.name;
	}
	// An empty list reads as empty.
	for (const qn_test::Form &form : qn_test::kDocumentForms) {
		auto reader = qn_test::round_trip(form.format, [](qn::DocumentWriter &w) {
			w.EnterScope("Script");
			w.EnterScope("Parameters");
			w.ExitScopes(2);
		});
		auto script = std::make_shared<qn::LogicScript>();
		// Already on the script before the read. It must be gone afterwards, so reading replaces
		// the list and does not add to it.
		Declare(*script, "old", "Float");
		qn::DeserializationContext context;
		qn::Deserialize(*reader, script.get(), types.registry.GetType<qn::LogicScript>(), &context);
		EXPECT_TRUE(script->parameters.params.empty()) << form.name;
	}
}

// The render hooks.
class HookingScriptSystem : public TestScriptSystem {
public:
	void OnRenderSystemFrameStarted(qn::RenderSystem &) override { log.push_back("started"); }
	bool OnRenderSystemClearFrame(qn::RenderSystem &) override {
		log.push_back("clear");
		return true;
	}
	void OnRenderSystemFrameComplete(qn::RenderSystem &) override { log.push_back("complete"); }
	void OnRenderSystemEndRenderPass(qn::RenderSystem &, qn::RenderPass::Pass pass) override {
		// Logs the pass by its number, which is why the expected log has "pass 1" for the pass
		// that DriveFrame sends.
		log.push_back("pass " + std::to_string(int(pass)));
	}
	bool OnRenderSystemPostProcess(qn::RenderSystem &, const qn::RenderPrimitiveLists &,
	                               const std::shared_ptr<qn::RenderTarget> &, const std::shared_ptr<qn::Texture> &,
	                               const std::shared_ptr<qn::Texture> &) override {
		log.push_back("post");
		return true;
	}
	std::vector<std::string> log;
};

// Sums the connections of the five signals a script system listens to, so connecting one system
// raises the result by 5. A connection made by someone else counts as well.
size_t HookCount(const qn::RenderSystem &rs) {
	return rs.frame_started_signal.ConnectionCount() + rs.clear_frame_signal.ConnectionCount() +
	       rs.frame_complete_signal.ConnectionCount() + rs.end_render_pass_signal.ConnectionCount() +
	       rs.post_process_signal.ConnectionCount();
}

// The answers of the two questions a frame asks: whether any hook cleared the frame, and whether
// any post-processed it.
std::pair<bool, bool> DriveFrame(qn::RenderSystem &rs) {
	// Both start as false and are joined by "or", so a single listener that says true is enough,
	// and a signal without listeners leaves false.
	bool cleared_by_hook = false, post_processed = false;
	rs.frame_started_signal.Emit(rs);
	rs.clear_frame_signal.Emit([&](bool answer) { cleared_by_hook |= answer; }, rs);
	rs.end_render_pass_signal.Emit(rs, qn::RenderPass::DS);
	rs.post_process_signal.Emit([&](bool answer) { post_processed |= answer; }, rs, rs.primitive_lists, nullptr,
	                            nullptr, nullptr);
	rs.frame_complete_signal.Emit(rs);
	return {cleared_by_hook, post_processed};
}

TEST(ScriptRenderHooks, DefaultsLeaveTheFrameAloneAndDisconnectingRestoresTheSignals) {
	qn_test::ScopedSceneTypes types;
	qn::RenderSystem rs;
	// Someone else's connection stays through the script system's frames.
	int others = 0;
	// Connected before the first count, so it is part of `before` and must survive both
	// disconnections.
	rs.frame_started_signal.Connect([&](qn::RenderSystem &) { ++others; });
	const size_t before = HookCount(rs);

	TestScriptSystem plain;
	plain.ConnectRenderSystemSignals(rs);
	EXPECT_EQ(HookCount(rs), before + 5);
	// The default hooks are connected but answer false, so the frame is neither cleared nor
	// post-processed on their account.
	EXPECT_EQ(DriveFrame(rs), std::make_pair(false, false));
	plain.DisconnectRenderSystemSignals(rs);
	EXPECT_EQ(HookCount(rs), before);

	HookingScriptSystem hooking;
	hooking.ConnectRenderSystemSignals(rs);
	EXPECT_EQ(DriveFrame(rs), std::make_pair(true, true));
	EXPECT_EQ(hooking.log, (std::vector<std::string>{"started", "clear", "pass 1", "post", "complete"}));
	hooking.DisconnectRenderSystemSignals(rs);
	EXPECT_EQ(HookCount(rs), before);
	// A frame after the disconnection reaches no hook.
	EXPECT_EQ(DriveFrame(rs), std::make_pair(false, false));
	EXPECT_EQ(hooking.log.size(), 5u);
	// DriveFrame ran three times, and the foreign listener heard each of them, the one after the
	// last disconnection included.
	EXPECT_EQ(others, 3);
}

// The same through a real frame of the render system on the recording back-end: the default
// hooks let it clear and post-process nothing; hooks that answer true take both over.
TEST(ScriptRenderHooks, InAFrameTheDefaultsLetTheRenderSystemClear) {
	qn_test::RendererEnvironment env;
	auto renderer = std::make_shared<qn_test::RenderSystemRenderer>();
	renderer->Open();
	qn::RenderSystem rs;
	rs.SetInternalResolution(qn::IntVector2(64, 48));
	rs.Initialize(renderer, true);
	// `clears` tells whether the render system itself has to clear, `flips` whether the result
	// ends up in the second compose texture.
	struct Case {
		std::shared_ptr<TestScriptSystem> system;
		bool clears;
		bool flips;
	} cases[] = {{std::make_shared<TestScriptSystem>(), true, false},
	             {std::make_shared<HookingScriptSystem>(), false, true}};
	for (const Case &c : cases) {
		c.system->ConnectRenderSystemSignals(rs);
		// Drops the calls recorded so far, so a Clear found below belongs to this frame.
		renderer->ClearCalls();
		rs.BeginDrawFrame();
		EXPECT_EQ(!renderer->GetCallNames({"Clear"}).empty(), c.clears);
		rs.ApplyPostProcesses({});
		// Without post-processing the colour source stays at the first compose texture. A hook
		// that answers true has moved the image on to the second.
		EXPECT_EQ(rs.color_source, rs.t_compose[c.flips ? 1 : 0]);
		rs.EndDrawFrame();
		// Disconnected before the next round, or the hooks of both systems would answer in the
		// same frame.
		c.system->DisconnectRenderSystemSignals(rs);
	}
	rs.Free();
}

TEST(ScriptSystemBase, IdentityAndTheParameterSignalConnection) {
	qn_test::ScopedSceneTypes types;
	auto env = std::make_shared<qn::ScriptEngineEnv>();
	auto system = std::make_shared<TestScriptSystem>(TestVM::Make(), env);
	EXPECT_EQ(system->GetAspect(), "Script");
	EXPECT_EQ(system->type, types.registry.FindType("ScriptSystem"));
	EXPECT_EQ(system->engine_env, env);
	EXPECT_EQ(system->GetSharedFromThis(), system);
	EXPECT_TRUE(system->parameter_changed_connection);
	// No test code has connected yet, so the one connection is the system's own, made while it was
	// being built.
	EXPECT_EQ(system->parameter_changed_signal.ConnectionCount(), 1u);
	TestScriptSystem unowned;
	EXPECT_THROW(unowned.GetSharedFromThis(), std::bad_weak_ptr);
	EXPECT_EQ(types.registry.FindType("sScriptSystem"), types.registry.FindType("std::shared_ptr<qn::ScriptSystem>"));
	EXPECT_TRUE(types.registry.FindType("std::shared_ptr<ScriptEngineEnv>"));
}

TEST(ScriptVM, TheConversionsGoThroughTheEngineOperations) {
	qn_test::ScopedSceneTypes types;
	auto vm = TestVM::Make();
	// Held for the whole test, as the engine operations expect the caller to have the lock.
	// Without it the count of unlocked operations would not stay at 0.
	const std::lock_guard lock(vm->mutex);
	const auto env = vm->NewEnvironment();
	EXPECT_TRUE(vm->SetGlobal("speed", qn::MakeTypeValue(2.f), env));
	EXPECT_EQ(*vm->GetGlobal("speed", env).Get<float>(), 2.f);
	// A null environment means the VM's own table, so the value set in `env` is not found there.
	EXPECT_TRUE(vm->GetGlobal("speed", nullptr).IsEmpty()); // the VM's own table is another
	const auto container = vm->NewContainer();
	EXPECT_TRUE(vm->SetElement(container, qn::MakeTypeValue(qn::Vector3{1.f, 2.f, 3.f}), 1));
	EXPECT_EQ(*vm->GetElement(container, 1).Get<qn::Vector3>(), (qn::Vector3{1.f, 2.f, 3.f}));
	// The value was stored at index 1. Index 2 was not filled and reads as empty.
	EXPECT_TRUE(vm->GetElement(container, 2).IsEmpty());
	EXPECT_TRUE(vm->SetKey("k", qn::MakeTypeValue(int32_t(4))));
	EXPECT_EQ(*vm->GetKey("k").Get<int32_t>(), 4);
	EXPECT_EQ(vm->unlocked_operations, 0);
	// Shows that the counters were really at work, so the 0 above means locked operations and not
	// a lack of any.
	EXPECT_GT(vm->operations, 0);
}

TEST(ScriptVM, TheProcessSignalsFollowEveryVM) {
	std::vector<qn::VM *> created, destroyed;
	// Both signals are shared by the whole process. The handlers refer to local lists and are
	// therefore disconnected before the test ends.
	const auto c = qn::vm_created_signal.Connect([&](qn::VM *vm) { created.push_back(vm); });
	const auto d = qn::vm_destroyed_signal.Connect([&](qn::VM *vm) { destroyed.push_back(vm); });
	// Kept as a bare address to compare after the VM is gone; it is not followed any more by then.
	qn::VM *seen = nullptr;
	{
		auto vm = TestVM::Make("one");
		seen = vm.get();
		std::vector<std::string> errors;
		// `vm` is captured by reference. A copy of the pointer, held by the VM's own signal, would
		// keep the VM alive and the destroyed signal would not come.
		vm->runtime_error_signal.Connect([&](const qn::ScriptRuntimeError &e) {
			errors.push_back(e.message);
			EXPECT_EQ(e.vm, vm);
		});
		vm->RaiseError("boom", nullptr);
		EXPECT_EQ(errors, (std::vector<std::string>{"boom"}));
	}
	qn::vm_created_signal.Disconnect(c);
	qn::vm_destroyed_signal.Disconnect(d);
	EXPECT_EQ(created, (std::vector<qn::VM *>{seen}));
	EXPECT_EQ(destroyed, (std::vector<qn::VM *>{seen}));
}

} // namespace
