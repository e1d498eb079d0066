#pragma once

// A small script engine for tests: a qn::ScriptSystem and qn::VM pair that keeps globals and
// containers in maps and answers calls from C++ callables registered as script functions. It
// runs no language; it holds the caller-side rules of the core (the VM's mutex around every
// exchange, the conversions, the readiness check) up to the light.
//
//   auto engine = std::make_shared<qn_test::TestScriptSystem>();
//   scene->AddSystem(engine);
//   ... commit a node with a qn::LogicScript ...
//   engine->Load(*script, {{"speed", qn::MakeTypeValue(2.f)}});   // env, loaded, globals
//   engine->vm->SetFunction(script->env, "Hit", [](auto &args) { ...; return qn::VM::Values{}; });

#include "reflection/type_value.h"
#include "scene/components/script.h"
#include "scene/components/script_system.h"
#include "scene/components/vm.h"

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qn_test {

class TestVM;

// A script function of the test engine: the arguments as VM values in, the results out.
using TestScriptFunction = std::function<qn::VM::Values(const qn::VM::Values &args)>;

// One value of the test VM: nil, a typed value, a container of numbered elements, a function or
// an environment of named globals.
class TestVMValue : public qn::VMValue {
public:
	enum Kind { Nil, Value, Container, Function, Environment };

	explicit TestVMValue(Kind kind = Nil) : kind(kind) {}

	bool IsValid() const override { return valid; }
	bool IsNil() const override { return kind == Nil; }

	Kind kind;
	bool valid = true;
	qn::TypeValue value;                                             // Value
	std::map<int, std::shared_ptr<qn::VMValue>> elements;            // Container
	TestScriptFunction function;                                     // Function
	std::map<std::string, std::shared_ptr<qn::VMValue>> globals;     // Environment

	static std::shared_ptr<TestVMValue> Of(qn::TypeValue typed) {
		auto made = std::make_shared<TestVMValue>(typed.IsEmpty() ? Nil : Value);
		made->value = std::move(typed);
		return made;
	}
	// The test value behind a VM value of the test VM (null for null).
	static TestVMValue *As(const std::shared_ptr<qn::VMValue> &value) {
		return static_cast<TestVMValue *>(value.get());
	}
};

// An execution context of the test engine: a fixed description and environment.
class TestExecutionContext : public qn::ScriptExecutionContext {
public:
	TestExecutionContext(std::string description, std::shared_ptr<qn::VMValue> environment)
	    : description(std::move(description)), environment(std::move(environment)) {}
	std::string GetDescription() const override { return description; }
	std::shared_ptr<qn::VMValue> GetEnvironment() const override { return environment; }

	std::string description;
	std::shared_ptr<qn::VMValue> environment;
};

// The VM. Every operation the core reaches counts itself and checks, from another thread, that
// the VM's mutex is held while it runs: `unlocked_operations` counts those that ran without it.
// A null environment means the VM's own global table.
//
// Execute understands one form of source, "return <global>", and otherwise runs the chunk
// registered under the source text in `chunks`.
class TestVM : public qn::VM {
public:
	explicit TestVM(std::string vm_name = "test vm", bool announce = true) : announce(announce) {
		name = std::move(vm_name);
		if (announce)
			qn::vm_created_signal.Emit(this);
	}
	~TestVM() override {
		if (announce)
			qn::vm_destroyed_signal.Emit(this);
	}

	// Setup helpers for tests: they take the mutex themselves.
	std::shared_ptr<qn::VMValue> NewEnvironment() {
		return std::make_shared<TestVMValue>(TestVMValue::Environment);
	}
	std::shared_ptr<qn::VMValue> NewFunction(TestScriptFunction function) {
		auto made = std::make_shared<TestVMValue>(TestVMValue::Function);
		made->function = std::move(function);
		return made;
	}
	void SetFunction(const std::shared_ptr<qn::VMValue> &environment, const std::string &global,
	                 TestScriptFunction function) {
		const std::lock_guard lock(mutex);
		Table(environment)[global] = NewFunction(std::move(function));
	}
	void SetValue(const std::shared_ptr<qn::VMValue> &environment, const std::string &global, qn::TypeValue value) {
		const std::lock_guard lock(mutex);
		Table(environment)[global] = TestVMValue::Of(std::move(value));
	}
	// The typed value of a global, or empty.
	qn::TypeValue GetValue(const std::shared_ptr<qn::VMValue> &environment, const std::string &global) {
		const std::lock_guard lock(mutex);
		auto &table = Table(environment);
		const auto found = table.find(global);
		const TestVMValue *value = found == table.end() ? nullptr : TestVMValue::As(found->second);
		return value && value->kind == TestVMValue::Value ? value->value : qn::TypeValue();
	}
	// Reports a script failure as an engine does: through runtime_error_signal, VM locked.
	void RaiseError(const std::string &message, std::shared_ptr<qn::ScriptExecutionContext> context,
	                std::vector<qn::ScriptRuntimeError::Frame> callstack = {}) {
		const std::lock_guard lock(mutex);
		qn::ScriptRuntimeError failure{message, std::static_pointer_cast<qn::VM>(self.lock()), std::move(context),
		                               std::move(callstack)};
		runtime_error_signal.Emit(failure);
	}
	// Lets RaiseError name this VM in its records.
	static std::shared_ptr<TestVM> Make(std::string vm_name = "test vm") {
		auto made = std::make_shared<TestVM>(std::move(vm_name));
		made->self = made;
		return made;
	}

	void EngineOperation0() override {}
	void EngineOperation1() override {}
	void EngineOperation2() override {}
	void EngineOperation3() override {}
	void EngineOperation4() override {}
	void EngineOperation5() override {}
	void EngineOperation6() override {}
	void EngineOperation7() override {}

	bool Execute(const std::string &source, const std::string &chunk_name,
	             const std::shared_ptr<qn::VMValue> &environment, Values *results,
	             std::shared_ptr<qn::ScriptExecutionContext> context) override {
		Exchange();
		executed.push_back({source, chunk_name, std::move(context)});
		static const std::string kReturn = "return ";
		if (source.compare(0, kReturn.size(), kReturn) == 0) {
			auto &table = Table(environment);
			const auto found = table.find(source.substr(kReturn.size()));
			if (found == table.end())
				return false;
			if (results)
				results->push_back(found->second);
			return true;
		}
		const auto chunk = chunks.find(source);
		if (chunk == chunks.end())
			return false;
		Values out = chunk->second({});
		if (results)
			results->insert(results->end(), out.begin(), out.end());
		return true;
	}

	std::shared_ptr<qn::VMValue> NewContainer() override {
		Exchange();
		return std::make_shared<TestVMValue>(TestVMValue::Container);
	}
	qn::TypeValue ToTypeValue(const std::shared_ptr<qn::VMValue> &value, const std::string &type_name) override {
		Exchange();
		type_names_asked.push_back(type_name);
		const TestVMValue *test = TestVMValue::As(value);
		return test && test->kind == TestVMValue::Value ? test->value : qn::TypeValue();
	}
	std::shared_ptr<qn::VMValue> FromTypeValue(const qn::TypeValue &value) override {
		Exchange();
		return TestVMValue::Of(value);
	}
	std::shared_ptr<qn::VMValue> LookupElement(const std::shared_ptr<qn::VMValue> &container, int key) override {
		Exchange();
		TestVMValue *test = TestVMValue::As(container);
		if (!test)
			return nullptr;
		const auto found = test->elements.find(key);
		return found == test->elements.end() ? nullptr : found->second;
	}
	std::shared_ptr<qn::VMValue> Lookup(const std::string &global,
	                                    const std::shared_ptr<qn::VMValue> &environment) override {
		Exchange();
		auto &table = Table(environment);
		const auto found = table.find(global);
		return found == table.end() ? nullptr : found->second;
	}
	std::shared_ptr<qn::VMValue> LookupKey(const std::string &key) override {
		Exchange();
		const auto found = registry.find(key);
		return found == registry.end() ? nullptr : found->second;
	}
	bool StoreElement(const std::shared_ptr<qn::VMValue> &container, const std::shared_ptr<qn::VMValue> &value,
	                  int key) override {
		Exchange();
		TestVMValue *test = TestVMValue::As(container);
		if (!test || test->kind != TestVMValue::Container)
			return false;
		test->elements[key] = value;
		return true;
	}
	bool Store(const std::string &global, const std::shared_ptr<qn::VMValue> &value,
	           const std::shared_ptr<qn::VMValue> &environment) override {
		Exchange();
		Table(environment)[global] = value;
		stores.push_back(global);
		return true;
	}
	bool StoreKey(const std::string &key, const std::shared_ptr<qn::VMValue> &value) override {
		Exchange();
		registry[key] = value;
		return true;
	}
	bool Call(const std::shared_ptr<qn::VMValue> &function, const Values &args, Values *results,
	          std::shared_ptr<qn::ScriptExecutionContext> context) override {
		Exchange();
		calls.push_back({function, args, std::move(context)});
		TestVMValue *test = TestVMValue::As(function);
		if (!test || test->kind != TestVMValue::Function || !test->function)
			return false;
		Values out = test->function(args);
		if (results)
			results->insert(results->end(), out.begin(), out.end());
		return true;
	}

	struct Execution {
		std::string source;
		std::string chunk_name;
		std::shared_ptr<qn::ScriptExecutionContext> context;
	};
	struct CallRecord {
		std::shared_ptr<qn::VMValue> function;
		Values args;
		std::shared_ptr<qn::ScriptExecutionContext> context;
	};

	// Filled by the operations (the mutex guards them like everything else of the VM).
	std::vector<Execution> executed;
	std::vector<CallRecord> calls;
	std::vector<std::string> stores;
	std::vector<std::string> type_names_asked;
	std::map<std::string, TestScriptFunction> chunks;
	std::map<std::string, std::shared_ptr<qn::VMValue>> globals;
	std::map<std::string, std::shared_ptr<qn::VMValue>> registry;

	std::atomic<int> operations{0};
	std::atomic<int> unlocked_operations{0};
	// Set false to skip the lock check (it starts a thread per operation).
	bool check_lock = true;

private:
	std::map<std::string, std::shared_ptr<qn::VMValue>> &Table(const std::shared_ptr<qn::VMValue> &environment) {
		TestVMValue *test = TestVMValue::As(environment);
		return test && test->kind == TestVMValue::Environment ? test->globals : globals;
	}

	// A std::mutex cannot say who holds it; another thread's try_lock can say whether anyone
	// does. Succeeding there means the caller called in without it.
	void Exchange() {
		++operations;
		if (!check_lock)
			return;
		const bool free = std::async(std::launch::async, [this] {
			if (!mutex.try_lock())
				return false;
			mutex.unlock();
			return true;
		}).get();
		if (free)
			++unlocked_operations;
	}

	bool announce;
	std::weak_ptr<TestVM> self;
};

// The script system of the test engine. It adopts the script components (aspect "Script"), gives
// each the one VM `vm` (none while `vm` is empty, or per script through `vm_for`), and records
// what the core tells it.
class TestScriptSystem : public qn::ScriptSystem {
public:
	explicit TestScriptSystem(std::shared_ptr<TestVM> test_vm = TestVM::Make(),
	                          std::shared_ptr<qn::ScriptEngineEnv> env = nullptr)
	    : ScriptSystem(std::move(env)), vm(std::move(test_vm)) {}

	void EngineOperation0() override {}
	void EngineOperation1() override {}
	void EngineOperation2() override {}

	void OnSceneCleared() override { ++cleared; }
	std::shared_ptr<qn::VM> GetVM(qn::Script *script) override {
		if (vm_for)
			return vm_for(script);
		return vm;
	}
	void OnMouseEvent(qn::MouseEvent event) override {
		const std::lock_guard lock(record_mutex);
		mouse_events.push_back(event);
	}
	void OnParameterChanged(std::shared_ptr<qn::Script> script, const std::string &name) override {
		const std::lock_guard lock(record_mutex);
		parameter_changes.push_back({std::move(script), name});
	}

	// Adopts script components only, as a script engine's system does.
	void AddComponent(const std::shared_ptr<qn::Component> &component) override {
		if (!component || component->GetAspect() != "Script")
			return;
		SceneSystem::AddComponent(component);
		const std::lock_guard lock(record_mutex);
		scripts.push_back(std::static_pointer_cast<qn::Script>(component));
		++adoptions;
	}
	void RemoveComponent(const std::shared_ptr<qn::Component> &component) override {
		if (!component || component->GetAspect() != "Script")
			return;
		SceneSystem::RemoveComponent(component);
		const std::lock_guard lock(record_mutex);
		std::erase(scripts, std::static_pointer_cast<qn::Script>(component));
		++withdrawals;
	}

	// Runs `script` as the engine would once its file is read: a fresh environment holding the
	// pending values and `globals`, then loaded. The pending values stay (the core never clears
	// them, the engine decides).
	void Load(qn::Script &script, const std::vector<std::pair<std::string, qn::TypeValue>> &globals = {}) {
		script.env = vm->NewEnvironment();
		for (const auto &pending : script.pending_values)
			vm->SetValue(script.env, pending.name, pending.value);
		for (const auto &[global, value] : globals)
			vm->SetValue(script.env, global, value);
		script.run_context = std::make_shared<TestExecutionContext>("script " + script.GetPath(), script.env);
		script.SetLoaded(true);
	}

	// Emits logic_delegates_signal as an engine does: with the VM locked.
	void EmitLogicDelegates(const qn::ScriptLogicDlgts &delegates) {
		const std::lock_guard lock(vm->mutex);
		logic_delegates_signal.Emit(*vm, delegates);
	}

	struct ParameterChange {
		std::shared_ptr<qn::Script> script;
		std::string name;
	};

	std::shared_ptr<TestVM> vm;
	std::function<std::shared_ptr<qn::VM>(qn::Script *)> vm_for;

	std::mutex record_mutex;
	std::vector<std::shared_ptr<qn::Script>> scripts;
	std::vector<ParameterChange> parameter_changes;
	std::vector<qn::MouseEvent> mouse_events;
	std::atomic<int> cleared{0};
	// Script components taken up and dropped, re-registrations included.
	int adoptions = 0;
	int withdrawals = 0;
};

} // namespace qn_test
