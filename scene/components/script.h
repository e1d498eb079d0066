#pragma once

#include "reflection/type_interfaces.h"
#include "reflection/type_value.h"
#include "scene/graph/component.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class ScriptExecutionContext;
class ScriptSystem;
class TypeRegistry;
class VM;
class VMValue;

// One parameter a script declares: its name, the registered name of its type, and its value.
struct ScriptParam {
	std::string name;
	std::string type;
	TypeValue value;
};

// The parameters of a script. Copies share the parameter objects: a script and the document or
// tool that filled its list see the same values.
class ScriptParamList {
public:
	std::vector<std::shared_ptr<ScriptParam>> params;
};

// A component that attaches a script file to a node or to a scene. The core keeps its data and
// reaches the script's globals through the VM that the scene's script system gives for it; the
// script engine behind that system runs the file and fills the handles, `loaded` and `status`.
class Script : public Component {
public:
	struct PendingValue {
		std::string name;
		TypeValue value;
	};

	explicit Script(std::string path = {});

	// 0 not ready, 1 ready, 2 failed (see IsReady for the component's answer).
	uint8_t GetReadyState() const;
	// Ready or failed: the scene waits for nothing more from this script.
	bool IsReady() const override { return GetReadyState() != 0; }
	std::string GetAspect() const override { return "Script"; }
	virtual std::shared_ptr<void> GetEngineHandle() const { return engine_handle; }

	const std::string &GetPath() const { return path; }
	// Takes the new path at once and hands the component to its scene again, so that the systems
	// drop the old script and take the new one up. The reflected "Path" defers this call to the
	// commit.
	void SetPath(const std::string &value);

	// The script global `name`, read at once; empty without a script system or a VM.
	TypeValue Get(const std::string &name);
	// Writes the script global `name` at the owner's commit and then tells the script system
	// which parameter changed. Without a commit queue the pair waits in pending_values for the
	// script engine.
	void Set(const std::string &name, const TypeValue &value);
	// Calls the script function `name` at the owner's commit; its results are dropped. Without a
	// commit queue nothing happens but an error line.
	void Call(const std::string &name, const std::vector<TypeValue> &args);
	// The first declared parameter named `name`; empty when none.
	std::shared_ptr<ScriptParam> GetParam(const std::string &name) const;

	// A store local to the component, for the script engine's use.
	void StoreValue(const std::string &name, const TypeValue &value);
	TypeValue GetStoredValue(const std::string &name) const;

	void SetLoaded(bool value) { loaded = value; }
	bool IsLoaded() const { return loaded; }
	void SetStatus(uint8_t value) { status = value; }
	uint8_t GetStatus() const { return status; }

	// The script system that adopted this component, if any.
	std::shared_ptr<ScriptSystem> GetScriptSystem() const;

	ScriptParamList parameters;
	std::vector<PendingValue> pending_values;
	// Filled by the script engine: the script's environment in its VM (where Get, Set and Call
	// look names up), an object of the engine's own, the script's IsReady function and the
	// context it runs in.
	std::shared_ptr<VMValue> env;
	std::shared_ptr<void> engine_handle;
	std::shared_ptr<VMValue> is_ready_function;
	std::shared_ptr<ScriptExecutionContext> run_context;
	std::map<std::string, TypeValue> stored_values;
	bool loaded = false;
	uint8_t status = 1; // 1 normal; 2 failed

private:
	std::string path;
};

// A script run by the scene's script system.
class LogicScript : public Script, public std::enable_shared_from_this<LogicScript> {
public:
	explicit LogicScript(std::string path = {});

	QN_COMPONENT_SHARED_PTR
	std::string GetTypeName() const override { return "LogicScript"; }

	bool GetRunOnMasterVM() const { return run_on_master_vm; }
	// Takes the value at once and hands the component to its scene again, as SetPath does.
	void SetRunOnMasterVM(bool value);

private:
	bool run_on_master_vm = true;
};

// A script that answers the render system's hooks through the script system.
class RenderScript : public Script, public std::enable_shared_from_this<RenderScript> {
public:
	explicit RenderScript(std::string path = {});

	QN_COMPONENT_SHARED_PTR
	std::string GetTypeName() const override { return "RenderScript"; }

	// Only the script engine uses these.
	std::shared_ptr<void> engine_object;
	std::shared_ptr<void> engine_state;
};

// Refers to one script component (without owning it) and describes it, for a script engine
// that builds the execution context of a script component on it.
class ScriptComponentContext {
public:
	explicit ScriptComponentContext(Script *script) : script(script) {}

	// "Script component (path: <path>)", then where it is attached.
	std::string GetDescription() const;
	std::shared_ptr<void> GetEnvironment() const { return script->GetEngineHandle(); }

	Script *script;
};

// The document form of a script's parameters: one scope "Parameter" each, holding its "Name",
// the registered name of its value's type as "Type", and the value as "Value" (a named value for
// the types stored as one, a scope otherwise).
//
// Written values are the script's live ones, asked from its VM, so writing needs the script
// component on the context's object stack; a parameter the running script has no value for is
// not written. Reading keeps the parameters whose type is registered and whose value reads.
class ScriptParamListSerializer : public TypeSerializer {
public:
	bool Read(DocumentReader &reader, void *object, Type *type, DeserializationContext *context,
	          const std::string &name) override;
	bool Write(DocumentWriter &writer, const void *object, Type *type, SerializationContext *context,
	           const std::string &name) override;
};

// Declares "ScriptParamList", "Script", "LogicScript", "RenderScript" and their pointer types.
void DeclareScriptTypes(TypeRegistry &registry);
// Attaches the document reader and writer of script parameter lists.
void RegisterScriptSerializers(TypeRegistry *registry);

} // namespace qn
