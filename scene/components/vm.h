#pragma once

#include "foundation/signal.h"
#include "reflection/type_value.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

class VM;

// A value living inside a script VM. Only the script engine knows what it holds; the core passes
// it back to the VM it came from and asks it the two questions below.
class VMValue {
public:
	// Whether the value refers to something (an engine may keep dangling references).
	virtual bool IsValid() const = 0;
	// Whether the value is the language's "nothing".
	virtual bool IsNil() const = 0;
	virtual ~VMValue() = default;
};

// The context a script runs in: a text that says which script it is, and the environment its
// globals live in.
class ScriptExecutionContext {
public:
	virtual ~ScriptExecutionContext() = default;
	virtual std::string GetDescription() const = 0;
	virtual std::shared_ptr<VMValue> GetEnvironment() const = 0;
};

// One failure a VM reports through its runtime_error_signal.
struct ScriptRuntimeError {
	struct Local {
		std::string name;
		TypeValue value;
	};
	struct Frame {
		std::string function;
		std::string source; // where the function comes from, as the engine names it
		int line = 0;
		std::vector<Local> locals;
	};

	std::string message;
	std::shared_ptr<VM> vm;
	std::shared_ptr<ScriptExecutionContext> context;
	std::vector<Frame> callstack;
};

// One script virtual machine of an outside script engine. The engine implements the pure
// operations; the core only reaches it through them and the conversions built on them.
//
// Every exchange with a VM holds `mutex` for its whole length, whatever thread it runs on; one
// exchange may make several calls. The script engine holds it too while it emits its signals.
//
// The order of the virtual operations is part of the contract with engines built outside the
// core: the engine's own operations keep their slots even though the core never calls them.
class VM {
public:
	using Values = std::vector<std::shared_ptr<VMValue>>;

	VM() = default;
	VM(const VM &) = delete;
	VM &operator=(const VM &) = delete;
	virtual ~VM() = default;

	// An operation of the engine's own.
	virtual void EngineOperation0() = 0;
	// Runs `source` as the chunk `chunk_name` in `environment`; what it returns is appended to
	// `results` when given. False when it failed to load or run.
	virtual bool Execute(const std::string &source, const std::string &chunk_name,
	                     const std::shared_ptr<VMValue> &environment, Values *results,
	                     std::shared_ptr<ScriptExecutionContext> context) = 0;
	// Operations of the engine's own.
	virtual void EngineOperation1() = 0;
	virtual void EngineOperation2() = 0;
	virtual void EngineOperation3() = 0;
	virtual void EngineOperation4() = 0;
	virtual void EngineOperation5() = 0;
	virtual void EngineOperation6() = 0;
	virtual void EngineOperation7() = 0;

	// A new empty container.
	virtual std::shared_ptr<VMValue> NewContainer() = 0;
	// A VM value as a typed value; the core passes an empty type name (the VM picks the type).
	// Empty when the value has no typed form.
	virtual TypeValue ToTypeValue(const std::shared_ptr<VMValue> &value, const std::string &type_name) = 0;
	// A typed value as a VM value.
	virtual std::shared_ptr<VMValue> FromTypeValue(const TypeValue &value) = 0;
	// The element `key` of `container`.
	virtual std::shared_ptr<VMValue> LookupElement(const std::shared_ptr<VMValue> &container, int key) = 0;
	// The global `name` in `environment`.
	virtual std::shared_ptr<VMValue> Lookup(const std::string &name, const std::shared_ptr<VMValue> &environment) = 0;
	// The entry `key` of the VM's own registry.
	virtual std::shared_ptr<VMValue> LookupKey(const std::string &key) = 0;
	virtual bool StoreElement(const std::shared_ptr<VMValue> &container, const std::shared_ptr<VMValue> &value,
	                          int key) = 0;
	virtual bool Store(const std::string &name, const std::shared_ptr<VMValue> &value,
	                   const std::shared_ptr<VMValue> &environment) = 0;
	virtual bool StoreKey(const std::string &key, const std::shared_ptr<VMValue> &value) = 0;
	// Calls `function` with `args`; what it returns is appended to `results` when given.
	virtual bool Call(const std::shared_ptr<VMValue> &function, const Values &args, Values *results,
	                  std::shared_ptr<ScriptExecutionContext> context) = 0;

	// The conversions around the lookups and stores above. Each lets go of the intermediate VM
	// value before it returns. The caller holds `mutex`.
	TypeValue GetGlobal(const std::string &name, const std::shared_ptr<VMValue> &environment);
	TypeValue GetElement(const std::shared_ptr<VMValue> &container, int key);
	TypeValue GetKey(const std::string &key);
	bool SetGlobal(const std::string &name, const TypeValue &value, const std::shared_ptr<VMValue> &environment);
	bool SetElement(const std::shared_ptr<VMValue> &container, const TypeValue &value, int key);
	bool SetKey(const std::string &key, const TypeValue &value);

	Signal<void(const ScriptRuntimeError &)> runtime_error_signal;
	std::mutex mutex;
	std::string name;
};

// Emitted by script engines when they create a VM and before they destroy one.
extern Signal<void(VM *)> vm_created_signal;
extern Signal<void(VM *)> vm_destroyed_signal;

} // namespace qn
