#pragma once

#include "reflection/type_value.h"
#include "scene/graph/component.h"

#include <memory>
#include <string>
#include <vector>

namespace qn {

// One named value handed to a script.
struct ScriptParam {
	std::string name;
	TypeValue value;
};

// The parameters of a script. Copies share the parameter objects: a script and the document or
// tool that filled its list see the same values.
class ScriptParamList {
public:
	std::vector<std::shared_ptr<ScriptParam>> params;
};

// A component that runs a script file. The two kinds differ in where the script engine runs them.
class Script : public Component, public std::enable_shared_from_this<Script> {
public:
	explicit Script(std::string path = {}) : path(std::move(path)) {}

	QN_COMPONENT_SHARED_PTR

	const std::string &GetPath() const { return path; }
	// Takes the new path at once and hands the component to its scene again, so that the systems
	// drop the old script and take the new one up. The reflected "Path" defers this call to the
	// commit.
	void SetPath(const std::string &value);

	ScriptParamList parameters;

protected:
	// Withdraws the component from its scene's systems and, while it is enabled, offers it again.
	void Reregister();

private:
	std::string path;
};

class LogicScript : public Script {
public:
	explicit LogicScript(std::string path = {}) : Script(std::move(path)) {}
	std::string GetTypeName() const override { return "LogicScript"; }

	bool GetRunOnMasterVM() const { return run_on_master_vm; }
	// Takes the value at once and hands the component to its scene again, as SetPath does.
	void SetRunOnMasterVM(bool value);

private:
	bool run_on_master_vm = true;
};

class RenderScript : public Script {
public:
	explicit RenderScript(std::string path = {}) : Script(std::move(path)) {}
	std::string GetTypeName() const override { return "RenderScript"; }
};

} // namespace qn
