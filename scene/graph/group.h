#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

class Node;
struct AnimTake;

// A named bundle of nodes, child groups and takes: the instance system makes one for every scene
// document it instantiates, so that what one instantiation produced is found without searching
// the whole scene. A group only refers to its members; it never changes them or adds them to a
// scene. It has no lock: a change must not overlap a read of the same group.
class Group {
public:
	Group() = default;
	explicit Group(std::string name) : name(std::move(name)) {}

	const std::string &GetName() const { return name; }
	void SetName(const std::string &value) { name = value; }

	const std::vector<std::shared_ptr<Node>> &GetNodes() const { return nodes; }
	const std::vector<std::shared_ptr<Group>> &GetGroups() const { return groups; }
	const std::vector<std::shared_ptr<AnimTake>> &GetTakes() const { return takes; }

	// Appends; a member may be held more than once.
	void AddNode(std::shared_ptr<Node> node);
	void AddGroup(std::shared_ptr<Group> group);
	void AddTake(std::shared_ptr<AnimTake> take);
	// Appends the other group's nodes, child groups and takes (not its name). Merging a group into
	// itself changes nothing.
	void Merge(const Group &other);

	// Erase the first entry that points to the object; nothing when none does.
	void RemoveNode(const Node *node);
	void RemoveGroup(const Group *group);
	void RemoveTake(const AnimTake *take);

	bool HasNode(const Node *node) const;
	bool HasGroup(const Group *group) const;
	// True when every node is ready (and for a group without nodes).
	bool IsReady() const;

	// The first match in list order, or an empty pointer.
	std::shared_ptr<Node> GetNode(const std::string &name) const;
	// A node of that name whose Transform's current parent is `parent` (an empty `parent` asks for
	// a root); a node without a Transform never matches.
	std::shared_ptr<Node> GetNode(const std::string &name, const std::shared_ptr<Node> &parent) const;
	std::shared_ptr<Node> GetNode(uint32_t uid) const;
	std::shared_ptr<Group> GetGroup(const std::string &name) const;
	std::shared_ptr<AnimTake> GetTake(const std::string &name) const;

private:
	std::string name;
	std::vector<std::shared_ptr<Node>> nodes;
	std::vector<std::shared_ptr<Group>> groups;
	std::vector<std::shared_ptr<AnimTake>> takes;
};

} // namespace qn
