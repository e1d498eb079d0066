/*
 * Connects script components to the VM their script system gives them. Set and Call put work on
 * the commit queue, which later finds the script through a weak pointer and runs with the VM
 * locked; Get locks the VM and reads at once. The second half declares the types and stores
 * parameters in documents, taking the names from the component's list and the values written from
 * the VM.
 */
#include "scene/components/script.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "reflection/declare.h"
#include "reflection/serialization.h"
#include "reflection/type_registry.h"
#include "scene/components/script_system.h"
#include "scene/components/vm.h"
#include "scene/documents/scene_type_names.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"

#include <mutex>

namespace qn {

namespace {

// The script's VM as its script system gives it; empty without a system or a VM.
std::shared_ptr<VM> VMOf(Script &script, std::shared_ptr<ScriptSystem> &system) {
	system = script.GetScriptSystem();
	return system ? system->GetVM(&script) : nullptr;
}

// Runs `use` with the script, its system and its VM, the VM locked, when the script still lives
// and its system gives it a VM; nothing otherwise.
template <typename Use> void WithLockedVM(const std::weak_ptr<Script> &weak, Use &&use) {
	// The order of the locals matters: the lock is declared last and so released first, while
	// script, system and VM are still held. That keeps the mutex alive until it is unlocked, even
	// if `use` drops the last other reference.
	const std::shared_ptr<Script> script = weak.lock();
	if (!script)
		return;
	std::shared_ptr<ScriptSystem> system;
	const std::shared_ptr<VM> vm = VMOf(*script, system);
	if (!vm)
		return;
	const std::lock_guard lock(vm->mutex);
	use(script, *system, *vm);
}

} // namespace

Script::Script(std::string path) : path(std::move(path)) {
	flags = uint8_t((flags | Enabled | ShowInEditor) & ~NotSerialized);
}

LogicScript::LogicScript(std::string path) : Script(std::move(path)) {
	if (g_type_registry)
		type = g_type_registry->GetType<LogicScript>();
}

RenderScript::RenderScript(std::string path) : Script(std::move(path)) {
	if (g_type_registry)
		type = g_type_registry->GetType<RenderScript>();
}

std::shared_ptr<ScriptSystem> Script::GetScriptSystem() const {
	return std::dynamic_pointer_cast<ScriptSystem>(GetSystem());
}

// The order of the tests decides the answer: status 2 is reported before anything else, an empty
// path gives 1 even without a system, and only then does a missing system give 0.
uint8_t Script::GetReadyState() const {
	if (status == 2)
		return 2;
	if (path.empty())
		return 1;
	const auto system = GetScriptSystem();
	if (!system)
		return 0;
	// The readiness check asks the script through its VM, which never changes the component.
	return system->CheckIsReady(const_cast<Script *>(this)) ? 1 : 0;
}

void Script::SetPath(const std::string &value) {
	path = value;
	ReregisterWithScene();
}

// Waits for the VM's mutex and returns an empty value without a VM. A value passed to Set is not
// seen here until its queued call has run.
TypeValue Script::Get(const std::string &name) {
	std::shared_ptr<ScriptSystem> system;
	const std::shared_ptr<VM> vm = VMOf(*this, system);
	if (!vm)
		return {};
	const std::lock_guard lock(vm->mutex);
	return vm->GetGlobal(name, env);
}

// Without a queue the value is kept in pending_values, in call order and with repeated names left
// in.
void Script::Set(const std::string &name, const TypeValue &value) {
	const std::shared_ptr<call_queue_mt> queue = commit_queue.Lock();
	if (!queue) {
		pending_values.push_back({name, value});
		return;
	}
	queue->push([weak = WeakComponent(*this), name, value] {
		// The signal goes out with the VM still locked: its handler only queues.
		WithLockedVM(weak, [&](const std::shared_ptr<Script> &script, ScriptSystem &system, VM &vm) {
			vm.SetGlobal(name, value, script->env);
			system.parameter_changed_signal.Emit(script, name);
		});
	});
}

// Unlike Set, a call without a queue is not kept: it is logged and dropped. The caller gets no
// result, as the function runs later.
void Script::Call(const std::string &name, const std::vector<TypeValue> &args) {
	const std::shared_ptr<call_queue_mt> queue = commit_queue.Lock();
	if (!queue) {
		error("No commit queue in Script::Call");
		return;
	}
	queue->push([weak = WeakComponent(*this), name, args] {
		WithLockedVM(weak, [&](const std::shared_ptr<Script> &script, ScriptSystem &, VM &vm) {
			// Conversion and lookup wait until the VM is locked, since both work on it; a function
			// defined between Call and the run of the queue can therefore still be found.
			VM::Values vm_args;
			vm_args.reserve(args.size());
			for (const TypeValue &arg : args)
				vm_args.push_back(vm.FromTypeValue(arg));
			const std::shared_ptr<VMValue> function = vm.Lookup(name, script->env);
			vm.Call(function, vm_args, nullptr, nullptr);
		});
	});
}

std::shared_ptr<ScriptParam> Script::GetParam(const std::string &name) const {
	for (const auto &param : parameters.params)
		if (param && param->name == name)
			return param;
	return nullptr;
}

void Script::StoreValue(const std::string &name, const TypeValue &value) {
	ApplyOrQueue(*this, [name, value](Script &script) { script.stored_values[name] = value; });
}

TypeValue Script::GetStoredValue(const std::string &name) const {
	const auto found = stored_values.find(name);
	return found == stored_values.end() ? TypeValue() : found->second;
}

void LogicScript::SetRunOnMasterVM(bool value) {
	run_on_master_vm = value;
	ReregisterWithScene();
}

// A node wins over the scene: path "a" on node "b" with uid 7 gives "Script component (path: a)
// attached to node b (uid: 7)".
std::string ScriptComponentContext::GetDescription() const {
	std::string text = format("Script component (path: %1)").arg(script->GetPath());
	if (const std::shared_ptr<Node> node = script->GetNode())
		text += format(" attached to node %1 (uid: %2)").arg(node->GetName()).arg(node->GetUid()).str();
	else if (script->scene.lock())
		text += " attached to scene";
	return text;
}

// Declarations.

namespace {

// The script setters act at once, so the accessors themselves defer them to the commit.
struct ScriptPathAccessor {
	static std::string read(const Script &script) { return script.GetPath(); }
	static void write(Script &script, const std::string &value) {
		ApplyOrQueue(script, [value](Script &s) { s.SetPath(value); });
	}
};

struct RunOnMasterVMAccessor {
	static bool read(const LogicScript &script) { return script.GetRunOnMasterVM(); }
	static void write(LogicScript &script, const bool &value) {
		ApplyOrQueue(script, [value](LogicScript &s) { s.SetRunOnMasterVM(value); });
	}
};

// The script component being written: the outermost one on the context's object stack.
Script *OutermostScript(TypeRegistry *registry, SerializationContext *context) {
	// Cast turns the entry's pointer from its own type, such as LogicScript, into one to its
	// Script part. Null means no registry, no context or no script on the stack.
	Type *script_type = registry ? registry->FindType("Script") : nullptr;
	if (!context || !script_type)
		return nullptr;
	for (const auto &entry : context->object_stack)
		if (entry.type && entry.object && entry.type->IsA(script_type))
			return static_cast<Script *>(entry.type->Cast(const_cast<void *>(entry.object), script_type));
	return nullptr;
}

// Writer and reader both ask this, so they agree on the layout: true puts the value directly under
// the name "Value", false gives it a scope of that name.
bool IsNamedValue(Type &type) {
	return IsBasicTypeHash(type.GetNameHash()) || (type.serializer && type.serializer->GetStorageType());
}

bool WriteParameter(DocumentWriter &writer, const std::string &name, const TypeValue &value,
                    SerializationContext *context) {
	Type *type = value.type;
	DocumentScopeGuard scope(writer, "Parameter");
	if (!scope.entered || !writer.WriteString("Name", name) || !writer.WriteString("Type", type->name))
		return false;
	if (IsNamedValue(*type))
		return Serialize(writer, value.data, type, context, "Value");
	DocumentScopeGuard value_scope(writer, "Value");
	return value_scope.entered && Serialize(writer, value.data, type, context);
}

bool ReadValue(DocumentReader &reader, Type &type, void *value, DeserializationContext *context) {
	if (IsNamedValue(type))
		return Deserialize(reader, value, &type, context, "Value");
	if (!reader.EnterScope("Value"))
		return false;
	// The scope is left whether or not the read succeeded; returning early would leave the
	// caller's walk over the siblings one level too deep.
	const bool read = Deserialize(reader, value, &type, context);
	reader.ExitScope();
	return read;
}

} // namespace

// The list supplies just the names; the values are the VM's current ones, and a parameter the VM
// has no value for is left out. One that cannot be written is warned about and the rest go on, so
// the result is still true.
bool ScriptParamListSerializer::Write(DocumentWriter &writer, const void *object, Type *list_type,
                                      SerializationContext *context, const std::string &) {
	Script *script = OutermostScript(list_type->registry, context);
	if (!script) {
		warn("Cannot serialize the script component parameter list without context");
		return false;
	}
	for (const auto &param : static_cast<const ScriptParamList *>(object)->params) {
		if (!param)
			continue;
		const TypeValue value = script->Get(param->name);
		if (!value.type || !value.data)
			continue;
		if (!WriteParameter(writer, param->name, value, context))
			warn(format("Cannot serialize script parameter of type %1").arg(value.type->name));
	}
	return true;
}

bool ScriptParamListSerializer::Read(DocumentReader &reader, void *object, Type *list_type,
                                     DeserializationContext *context, const std::string &) {
	// Filled apart and moved in at the end, so the component's old list is replaced as a whole.
	// Entries that are incomplete or of an unknown type are skipped without failing the read.
	ScriptParamList list;
	for (bool in_child = reader.EnterFirstChildScope(); in_child; in_child = reader.EnterNextSiblingScope()) {
		if (reader.GetScopeName() != "Parameter")
			continue;
		auto param = std::make_shared<ScriptParam>();
		if (!reader.ReadString("Name", param->name) || !reader.ReadString("Type", param->type))
			continue;
		Type *type = list_type->registry->FindType(param->type);
		if (!type || !type->factory)
			continue;
		param->value.SetType(type);
		if (!ReadValue(reader, *type, param->value.data, context))
			continue;
		list.params.push_back(std::move(param));
	}
	static_cast<ScriptParamList *>(object)->params = std::move(list.params);
	return true;
}

// Path and RunOnMasterVM go through accessors that wait for the commit, while Parameters is a
// plain field at an offset, filled directly as it is read.
void DeclareScriptTypes(TypeRegistry &registry) {
	registry.DeclareType<ScriptParamList>();

	registry.GetType<Script>()
		->AddBase<Script, Component>()
		->AddFieldWithDefault("Path", new ClassProperty<Script, std::string, ScriptPathAccessor>("file"), std::string())
		->AddField("Parameters", new ClassField<Script, ScriptParamList>(QN_FIELD_OFFSET(Script, parameters)));
	registry.GetType<LogicScript>()->AddBase<LogicScript, Script>()->AddFieldWithDefault(
		"RunOnMasterVM", new ClassProperty<LogicScript, bool, RunOnMasterVMAccessor>(), true);
	registry.GetType<RenderScript>()->AddBase<RenderScript, Script>();

	DeclareSharedPtrType<Script>(registry);
	DeclareSharedPtrType<LogicScript>(registry);
	DeclareSharedPtrType<RenderScript>(registry);
}

// Attaches the serializer above to the list type, which is what makes Parameters be stored as
// named values taken from the VM. A null registry is accepted and changes nothing.
void RegisterScriptSerializers(TypeRegistry *registry) {
	if (registry)
		registry->GetType<ScriptParamList>()->SetSerializer(new ScriptParamListSerializer());
}

} // namespace qn
