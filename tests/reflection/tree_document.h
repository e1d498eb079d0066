/*
 * Keeps a document in memory as a tree of named scopes. The writer holds a stack of open scopes
 * and puts each value or new scope into the innermost one, starting from its own root. The reader
 * walks a finished tree with a path of parent and index pairs and changes nothing in it. It keeps
 * a reference to the root, so the tree has to outlive the reader and stay unchanged while it is
 * walked.
 */
#pragma once

// An in-memory document for the reflection tests: a tree of scopes with typed values, whose
// shape the tests can inspect directly.

#include "reflection/document.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qn_test {

struct TreeScope {
	using Value = std::variant<bool, int32_t, uint32_t, float, std::string>;
	std::string name;
	std::vector<std::pair<std::string, Value>> values;
	// Owned through pointers, so a scope keeps its address when this vector grows; the writer's
	// stack depends on that.
	std::vector<std::unique_ptr<TreeScope>> children;

	const Value *Find(const std::string &value_name) const {
		for (const auto &[n, v] : values)
			if (n == value_name)
				return &v;
		return nullptr;
	}
	const TreeScope *Child(const std::string &child_name) const {
		for (const auto &c : children)
			if (c->name == child_name)
				return c.get();
		return nullptr;
	}
	// No conversion between value types: a stored uint32_t 1 does not match an int32_t 1. Expected
	// text has to be a std::string, because T must be one of the alternatives.
	template <typename T> bool Has(const std::string &value_name, const T &expected) const {
		const Value *v = Find(value_name);
		return v && std::holds_alternative<T>(*v) && std::get<T>(*v) == expected;
	}
	std::vector<std::string> ChildNames() const {
		std::vector<std::string> names;
		for (const auto &c : children)
			names.push_back(c->name);
		return names;
	}
};

class TreeWriter : public qn::DocumentWriter {
public:
	TreeWriter() { stack.push_back(&root); }
	bool EnterScope(const std::string &name) override {
		auto child = std::make_unique<TreeScope>();
		child->name = name;
		TreeScope *raw = child.get();
		stack.back()->children.push_back(std::move(child));
		stack.push_back(raw);
		return true;
	}
	bool ExitScope() override {
		// The root stays on the stack, so stack.back() is always valid and one exit too many
		// fails.
		if (stack.size() <= 1)
			return false;
		stack.pop_back();
		return true;
	}
	bool WriteString(const std::string &n, const std::string &v) override { return Put(n, v); }
	bool WriteFloat(const std::string &n, float v) override { return Put(n, v); }
	bool WriteUnsigned(const std::string &n, uint32_t v) override { return Put(n, v); }
	bool WriteInt(const std::string &n, int32_t v) override { return Put(n, v); }
	bool WriteBool(const std::string &n, bool v) override { return Put(n, v); }
	bool Save(const std::string &) override { return false; }

	size_t Depth() const { return stack.size() - 1; }

	TreeScope root;

private:
	bool Put(const std::string &n, TreeScope::Value v) {
		stack.back()->values.emplace_back(n, std::move(v));
		return true;
	}
	std::vector<TreeScope *> stack;
};

class TreeReader : public qn::DocumentReader {
public:
	explicit TreeReader(const TreeScope &root) : root(root) {}
	std::string GetScopeName() override { return path.empty() ? "root" : Current().name; }
	bool EnterFirstChildScope() override {
		const TreeScope &c = Current();
		if (c.children.empty())
			return false;
		path.push_back({&c, 0});
		return true;
	}
	// After the last sibling the path is popped, so the reader is back at the parent and needs no
	// ExitScope. With two children the index goes 0, 1, then 1 + 1 < 2 fails and the scope is
	// left.
	bool EnterNextSiblingScope() override {
		if (path.empty())
			return false;
		auto &top = path.back();
		if (top.index + 1 < top.parent->children.size()) {
			++top.index;
			return true;
		}
		path.pop_back();
		return false;
	}
	bool ExitScope() override {
		if (path.empty())
			return false;
		path.pop_back();
		return true;
	}
	bool ReadString(const std::string &n, std::string &out) override { return Get(n, out); }
	bool ReadFloat(const std::string &n, float &out) override { return Get(n, out); }
	bool ReadUnsigned(const std::string &n, uint32_t &out) override { return Get(n, out); }
	bool ReadInt(const std::string &n, int32_t &out) override { return Get(n, out); }
	bool ReadBool(const std::string &n, bool &out) override { return Get(n, out); }
	bool Load(const std::string &) override { return false; }

	size_t Depth() const { return path.size(); }

private:
	struct Step {
		const TreeScope *parent;
		size_t index;
	};
	const TreeScope &Current() const {
		return path.empty() ? root : *path.back().parent->children[path.back().index];
	}
	template <typename T> bool Get(const std::string &n, T &out) {
		const TreeScope::Value *v = Current().Find(n);
		// A missing name or another stored type fails and leaves out as it was.
		if (!v || !std::holds_alternative<T>(*v))
			return false;
		out = std::get<T>(*v);
		return true;
	}
	const TreeScope &root;
	std::vector<Step> path;
};

} // namespace qn_test
