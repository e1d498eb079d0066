/*
 * Builds nodes, groups and takes by hand, with no scene around them, and compares what a qn::Group
 * lists and finds with what was put in. Names stand in for nodes where order matters; shared
 * pointers are compared where the test must know which of several equally named entries came back.
 * Lookups answer with the first match in the order of adding, so the order of the Add calls is
 * part of what each lookup expects. The tests share no state: each makes its own group.
 */
#include "scene/graph/group.h"

#include "scene/animation/anim_take.h"
#include "scene/components/transform.h"
#include "scene/graph/component.h"
#include "scene/graph/node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using NodePtr = std::shared_ptr<qn::Node>;

NodePtr make_node(const std::string &name) { return std::make_shared<qn::Node>(name); }

// A node with a Transform under `parent` (a root for an empty one).
NodePtr make_child(const std::string &name, const NodePtr &parent) {
	auto node = make_node(name);
	auto transform = std::make_shared<qn::Transform>();
	transform->SetParent(parent);
	node->AddComponent(transform);
	return node;
}


std::shared_ptr<qn::AnimTake> make_take(const std::string &name) {
	auto take = std::make_shared<qn::AnimTake>();
	take->name = name;
	return take;
}

// Keeps order and repeats, so one comparison checks both, and a failure prints names instead of
// pointers.
std::vector<std::string> names(const std::vector<NodePtr> &nodes) {
	std::vector<std::string> out;
	for (const auto &node : nodes)
		out.push_back(node->GetName());
	return out;
}

// A component whose readiness a test sets by hand. The flag is public so that it can change after
// the component has joined a node.
class ReadyComponent : public qn::Component, public std::enable_shared_from_this<ReadyComponent> {
public:
	explicit ReadyComponent(bool ready) : ready(ready) {}
	std::string GetTypeName() const override { return "ReadyComponent"; }
	bool IsReady() const override { return ready; }
	QN_COMPONENT_SHARED_PTR
	bool ready;
};

TEST(Group, ListsKeepTheirOrderAndDuplicatesAndRemoveTheFirstEntryOnly) {
	qn::Group group("level");
	EXPECT_EQ(group.GetName(), "level");
	const auto a = make_node("a"), b = make_node("b");
	group.AddNode(a);
	group.AddNode(b);
	group.AddNode(a);
	EXPECT_EQ(names(group.GetNodes()), (std::vector<std::string>{"a", "b", "a"}));

	// A node held twice: only its first entry goes, and it is still held.
	group.RemoveNode(a.get());
	EXPECT_EQ(names(group.GetNodes()), (std::vector<std::string>{"b", "a"}));
	EXPECT_TRUE(group.HasNode(a.get()));
	group.RemoveNode(a.get());
	EXPECT_FALSE(group.HasNode(a.get()));

	// Something that is not held leaves the lists unchanged.
	const auto stranger = make_node("b");
	// The stranger shares its name with the held "b", so a removal that compared names instead of
	// pointers would drop the wrong node.
	group.RemoveNode(stranger.get());
	group.RemoveGroup(&group);
	// The temporary take lives until the end of this statement, so the raw pointer is valid for
	// the whole call.
	group.RemoveTake(make_take("x").get());
	EXPECT_EQ(names(group.GetNodes()), std::vector<std::string>{"b"});
	EXPECT_FALSE(group.HasNode(stranger.get()));

	const auto child = std::make_shared<qn::Group>("child");
	const auto take = make_take("walk");
	group.AddGroup(child);
	group.AddTake(take);
	EXPECT_TRUE(group.HasGroup(child.get()));
	group.RemoveGroup(child.get());
	group.RemoveTake(take.get());
	// The test's own shared pointer keeps the child alive after its removal, so its address can
	// still be asked about.
	EXPECT_FALSE(group.HasGroup(child.get()));
	EXPECT_TRUE(group.GetTakes().empty());
}

TEST(Group, MergeAppendsTheOtherListsButNotItsName) {
	qn::Group group("mine");
	group.AddNode(make_node("a"));
	qn::Group other("theirs");
	other.AddNode(make_node("b"));
	other.AddNode(make_node("c"));
	other.AddGroup(std::make_shared<qn::Group>("sub"));
	other.AddTake(make_take("run"));

	group.Merge(other);
	EXPECT_EQ(group.GetName(), "mine");
	EXPECT_EQ(names(group.GetNodes()), (std::vector<std::string>{"a", "b", "c"}));
	// Elements compare as pointers, so the merged group shares the other's child group and does
	// not hold a copy. The lists can be equal because this group had no child groups or takes of
	// its own.
	EXPECT_EQ(group.GetGroups(), other.GetGroups());
	EXPECT_EQ(group.GetTakes(), other.GetTakes());
	EXPECT_EQ(other.GetNodes().size(), 2u) << "the other group is unchanged";
}

// Appending a group's lists to themselves would read them while they grow.
TEST(Group, MergingAGroupIntoItselfChangesNothing) {
	qn::Group group;
	for (int i = 0; i < 40; ++i)
		group.AddNode(make_node(std::to_string(i)));
	group.AddGroup(std::make_shared<qn::Group>());
	group.AddTake(make_take("t"));
	// Plain auto makes copies here, even of a returned reference, so the merge cannot change the
	// lists compared against.
	const auto nodes = group.GetNodes();
	const auto groups = group.GetGroups();
	const auto takes = group.GetTakes();
	group.Merge(group);
	EXPECT_EQ(group.GetNodes(), nodes);
	EXPECT_EQ(group.GetGroups(), groups);
	EXPECT_EQ(group.GetTakes(), takes);
}

TEST(Group, FindsByNameTheFirstAddedAndByNameAndCurrentParent) {
	const auto left = make_child("left", nullptr), right = make_child("right", nullptr);
	const auto under_left = make_child("hand", left), under_right = make_child("hand", right);
	const auto loose = make_node("hand"); // no transform: never matched by parent
	qn::Group group;
	// The loose node goes in first: the lookup by name alone must return it, while the lookup by
	// parent must pass over it to reach the later "hand" nodes.
	for (const auto &node : {loose, left, right, under_left, under_right})
		group.AddNode(node);

	EXPECT_EQ(group.GetNode("hand"), loose);
	EXPECT_EQ(group.GetNode("hand", left), under_left);
	EXPECT_EQ(group.GetNode("hand", right), under_right);
	EXPECT_EQ(group.GetNode("left", nullptr), left) << "an empty parent asks for a root";
	// All three "hand" nodes fail here: two have a parent, and the loose one has no transform and
	// so does not count as a root.
	EXPECT_FALSE(group.GetNode("hand", nullptr));
	EXPECT_FALSE(group.GetNode("foot"));
	EXPECT_FALSE(group.GetNode("han"));

	// Moved under the other parent: found under the new one, no longer under the old.
	under_left->GetTransform()->SetParent(right);
	// Both hands now hang under the right node; the one added earlier wins.
	EXPECT_EQ(group.GetNode("hand", right), under_left);
	EXPECT_FALSE(group.GetNode("hand", left));
}

TEST(Group, FindsByUidIncludingZeroForNodesOutsideAScene) {
	const auto listed = make_node("listed"), outside = make_node("outside");
	listed->SetUid(7); // as its scene's commit would
	qn::Group group;
	group.AddNode(listed);
	group.AddNode(outside);

	EXPECT_EQ(outside->GetUid(), 0u);
	// Zero is matched like any other uid, so the first node still without one is found.
	EXPECT_EQ(group.GetNode(0u), outside);
	EXPECT_EQ(group.GetNode(7u), listed);
	EXPECT_FALSE(group.GetNode(8u));
}

TEST(Group, FindsChildGroupsAndTakesByName) {
	qn::Group group;
	const auto first = std::make_shared<qn::Group>("props"), second = std::make_shared<qn::Group>("props");
	group.AddGroup(first);
	group.AddGroup(second);
	const auto idle = make_take("idle"), run = make_take("run");
	group.AddTake(idle);
	group.AddTake(run);

	EXPECT_EQ(group.GetGroup("props"), first);
	// A prefix of a held name is no match; the whole name must be equal.
	EXPECT_FALSE(group.GetGroup("prop"));
	EXPECT_EQ(group.GetTake("run"), run);
	EXPECT_EQ(group.GetTake("idle"), idle);
	EXPECT_FALSE(group.GetTake("walk"));
}

TEST(Group, IsReadyWhenEveryNodeIs) {
	qn::Group group;
	EXPECT_TRUE(group.IsReady()) << "no nodes";
	const auto ready = make_node("ready"), waiting = make_node("waiting");
	ready->AddComponent(std::make_shared<ReadyComponent>(true));
	auto pending = std::make_shared<ReadyComponent>(false);
	waiting->AddComponent(pending);
	group.AddNode(ready);
	EXPECT_TRUE(group.IsReady());
	group.AddNode(waiting);
	EXPECT_FALSE(group.IsReady());
	// The flag changes while the node is already in the group, so the group has to ask its nodes
	// anew on each call.
	pending->ready = true;
	EXPECT_TRUE(group.IsReady());
}

} // namespace
