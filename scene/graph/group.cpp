/*
 * Implements a group as three plain lists of shared pointers, for nodes, child groups and takes.
 * Changes append or erase in place, and lookups are linear scans through the small templates
 * below. Membership goes by object address, while the Get functions match a name or uid and take
 * the first hit.
 */
#include "scene/graph/group.h"

#include "scene/animation/anim_take.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"

#include <algorithm>

namespace qn {

namespace {

// Compares addresses, so a raw pointer is enough to find the entry. One entry goes per call: a
// list A, B, B becomes A, B after removing B, and the group still holds B.
template <typename T> void erase_first(std::vector<std::shared_ptr<T>> &list, const T *object) {
	const auto it = std::find_if(list.begin(), list.end(), [object](const auto &p) { return p.get() == object; });
	if (it != list.end())
		list.erase(it);
}

template <typename T> bool holds(const std::vector<std::shared_ptr<T>> &list, const T *object) {
	return std::any_of(list.begin(), list.end(), [object](const auto &p) { return p.get() == object; });
}

template <typename T, typename P> std::shared_ptr<T> first_of(const std::vector<std::shared_ptr<T>> &list, P match) {
	// The Add functions accept empty pointers, so an empty entry is skipped here before `match`
	// dereferences it.
	const auto it = std::find_if(list.begin(), list.end(), [&match](const auto &p) { return p && match(*p); });
	return it != list.end() ? *it : nullptr;
}

} // namespace

void Group::AddNode(std::shared_ptr<Node> node) { nodes.push_back(std::move(node)); }
void Group::AddGroup(std::shared_ptr<Group> group) { groups.push_back(std::move(group)); }
void Group::AddTake(std::shared_ptr<AnimTake> take) { takes.push_back(std::move(take)); }

// Appending a list to itself would read it while it grows; a group already holds all of itself.
void Group::Merge(const Group &other) {
	if (&other == this)
		return;
	// Duplicates are kept: A, B merged with B, C gives A, B, B, C. The members are shared with the
	// other group, not cloned.
	nodes.insert(nodes.end(), other.nodes.begin(), other.nodes.end());
	groups.insert(groups.end(), other.groups.begin(), other.groups.end());
	takes.insert(takes.end(), other.takes.begin(), other.takes.end());
}

void Group::RemoveNode(const Node *node) { erase_first(nodes, node); }
void Group::RemoveGroup(const Group *group) { erase_first(groups, group); }
void Group::RemoveTake(const AnimTake *take) { erase_first(takes, take); }

bool Group::HasNode(const Node *node) const { return holds(nodes, node); }
bool Group::HasGroup(const Group *group) const { return holds(groups, group); }

bool Group::IsReady() const {
	return std::all_of(nodes.begin(), nodes.end(), [](const auto &node) { return !node || node->IsReady(); });
}

std::shared_ptr<Node> Group::GetNode(const std::string &wanted) const {
	return first_of(nodes, [&wanted](const Node &node) { return node.GetName() == wanted; });
}

std::shared_ptr<Node> Group::GetNode(const std::string &wanted, const std::shared_ptr<Node> &parent) const {
	// The scan goes on past a node with the right name but another parent. With two nodes named
	// "wheel", the first under A and the second under B, asking for parent B returns the second,
	// while the name-only lookup returns the first.
	return first_of(nodes, [&wanted, &parent](const Node &node) {
		if (node.GetName() != wanted)
			return false;
		const auto transform = node.GetTransform();
		return transform && transform->GetParent() == parent;
	});
}

// A node has uid 0 until a scene commits it, so asking for 0 finds the first node without a
// number.
std::shared_ptr<Node> Group::GetNode(uint32_t uid) const {
	return first_of(nodes, [uid](const Node &node) { return node.GetUid() == uid; });
}

std::shared_ptr<Group> Group::GetGroup(const std::string &wanted) const {
	return first_of(groups, [&wanted](const Group &group) { return group.GetName() == wanted; });
}

std::shared_ptr<AnimTake> Group::GetTake(const std::string &wanted) const {
	return first_of(takes, [&wanted](const AnimTake &take) { return take.name == wanted; });
}

} // namespace qn
