// Instance components: scene documents read into the scene that holds them, under the instance's
// node or at the scene's top level; removed again with the component or a new path; nested
// instances down to the depth limit; the ready state of a failed load.

#include "scene/animation/anim_take.h"
#include "scene/components/decorator.h"
#include "scene/components/instance.h"
#include "scene/components/instance_system.h"
#include "scene/components/transform.h"
#include "scene/documents/scene_serializer.h"
#include "scene/graph/group.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/log_capture.h"
#include "tests/support/scene_document_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using qn_test::CommitScene;
using qn_test::InScope;
using qn_test::WriteNodeScope;

namespace {

// The helpers write small JSON scene documents, place an instance of one in a scene and reduce the
// result to names. Nothing is read when a node is added; the tests commit the scene for that and
// then look at its lists.
class InstanceTest : public ::testing::Test, public qn_test::SceneDocumentFixture {
protected:
	// A document of nodes with transforms: each {name, parent name or empty}.
	struct Entry {
		// Names must be unique within a document, since links find their nodes by name.
		std::string name;
		std::string parent;
	};
	// `extra` runs once for each entry, inside its Components scope and after the Transform, so
	// that a test can add further components to chosen nodes.
	void PutNodes(const std::string &path, const std::vector<Entry> &entries,
		const std::function<void(qn::DocumentWriter &, const Entry &)> &extra = {}) {
		PutDocument(path, qn::DocumentFormatJSON, [&](qn::DocumentWriter &w) {
			// An entry's uid is its position plus one, which keeps 0 for a name that is not in the
			// list. In {root, child, other_root} the child gets 2.
			const auto uid_of = [&](const std::string &name) {
				for (size_t i = 0; i < entries.size(); ++i)
					if (entries[i].name == name)
						return uint32_t(i + 1);
				return 0u;
			};
			InScope(w, "Scene", [&] {
				InScope(w, "Nodes", [&] {
					for (const Entry &entry : entries)
						WriteNodeScope(w, uid_of(entry.name), entry.name, [&] {
							InScope(w, "Components", [&] {
								InScope(w, "Transform", [] {});
								if (extra)
									extra(w, entry);
							});
						});
				});
				// Only entries with a parent get a link: {"child", "root"} writes Node 2 with
				// Parent 1. The others stay roots of the file.
				InScope(w, "NodeHierarchy", [&] {
					for (const Entry &entry : entries)
						if (!entry.parent.empty())
							InScope(w, "Link", [&] {
								w.WriteUnsigned("Node", uid_of(entry.name));
								w.WriteUnsigned("Parent", uid_of(entry.parent));
							});
				});
				// Every document carries one take named after its path, so tests can also follow
				// what happens to takes.
				InScope(w, "Takes", [&] {
					InScope(w, "Take", [&] { w.WriteString("Name", "take of " + path); });
				});
			});
		});
	}

	// A node with a transform and an instance of `path`, added to the scene.
	std::shared_ptr<qn::Node> AddInstanceNode(qn::Scene &scene, const std::string &name, const std::string &path,
		std::shared_ptr<qn::Instance> *instance_out = nullptr) {
		auto node = std::make_shared<qn::Node>(name);
		node->AddComponent(std::make_shared<qn::Transform>());
		auto instance = std::make_shared<qn::Instance>();
		// The instance belongs to no system yet, so the path applies at once. On an instance that
		// a system holds, it would wait for a commit.
		instance->SetPath(path);
		node->AddComponent(instance);
		scene.AddNode(node);
		if (instance_out)
			*instance_out = instance;
		return node;
	}

	static std::vector<std::string> Names(const qn::Scene &scene) {
		std::vector<std::string> names;
		for (const auto &node : scene.GetNodes())
			names.push_back(node->GetName());
		return names;
	}
	// Empty both for a node without a transform and for one without a parent.
	static std::string ParentName(const qn::Node &node) {
		const auto transform = node.GetTransform();
		const auto parent = transform ? transform->GetParent() : nullptr;
		return parent ? parent->GetName() : std::string();
	}
};

} // namespace

TEST_F(InstanceTest, AFileThatInstancesItselfStopsAtDepthFour) {
	// The path of the scene_document fuzz target's input, so that this document, left as its seed
	// (QN_SCENE_DOCUMENT_SEEDS), instances itself there too.
	const std::string path = "scenes/input.json";
	// The "holder" node of each copy instances the same file again, so the reading would never end
	// without the depth limit.
	PutNodes(path, {{"holder", ""}, {"leaf", "holder"}}, [&](qn::DocumentWriter &w, const Entry &entry) {
		if (entry.name == "holder")
			InScope(w, "Instance", [&] { w.WriteString("Path", path); });
	});
	if (const char *folder = std::getenv("QN_SCENE_DOCUMENT_SEEDS"); folder && *folder) {
		// Done only when the variable names a folder. Binary mode keeps the bytes after the
		// leading one exactly as they are in the document.
		std::ofstream seed(std::string(folder) + "/instances_itself.JSON", std::ios::binary);
		seed.put(char(1)); // JSON
		seed << FileBytes(path);
	}
	const auto scene = NewScene();
	// Loading alone must bring in all the nested copies. The count below is 2 nodes for the
	// document and 2 for each of four copies: 2 + 4 * 2 = 10. A failed assertion here leaves only
	// the lambda, so the checks after it still run.
	const std::string log = qn_test::capture_log(qn_test::kEveryLogLevel, [&] { ASSERT_TRUE(Load(*scene, path)); });
	// The document itself, then one copy each from the instances of depths 0, 1, 2 and 3.
	EXPECT_EQ(scene->GetNodes().size(), 10u);
	const auto lines = qn_test::log_lines(log);
	// Five instances exist, at depths 0 to 4. The first four each read the file once and only the
	// last one meets the limit, so each message is expected exactly once.
	const std::string limit = "debug: Not instantiating '" + path + "' as maximum depth of 4 has been reached";
	EXPECT_EQ(std::count(lines.begin(), lines.end(), limit), 1) << log;
	for (int depth = 0; depth < 4; ++depth) {
		const std::string line = "debug: Instantiating '" + path + "' current depth is " + std::to_string(depth);
		EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << log;
	}
	// The deepest instance holds no group and its path is not empty: not ready.
	size_t without_group = 0;
	for (const auto &node : scene->GetNodes())
		if (const auto instance = node->GetInstance(); instance && !instance->GetGroup()) {
			++without_group;
			EXPECT_EQ(instance->GetDepth(), 4u);
			EXPECT_EQ(instance->GetReadyState(), qn::Instance::NotReady);
		}
	EXPECT_EQ(without_group, 1u);
}

TEST_F(InstanceTest, OnlyTheFileRootsHangUnderTheInstanceNode) {
	PutNodes("scenes/part.json", {{"root", ""}, {"child", "root"}, {"other_root", ""}});
	const auto scene = NewScene();
	std::shared_ptr<qn::Instance> instance;
	const auto holder = AddInstanceNode(*scene, "holder", "scenes/part.json", &instance);
	CommitScene(*scene);

	// The holder was in the scene first; the file's nodes follow in the order of the document.
	EXPECT_EQ(Names(*scene), (std::vector<std::string>{"holder", "root", "child", "other_root"}));
	const auto &nodes = scene->GetNodes();
	EXPECT_EQ(ParentName(*nodes[1]), "holder");
	EXPECT_EQ(ParentName(*nodes[2]), "root");
	EXPECT_EQ(ParentName(*nodes[3]), "holder");
	ASSERT_TRUE(instance->GetGroup());
	EXPECT_EQ(instance->GetGroup()->GetNodes().size(), 3u);
	// Starts at 1 because node 0 is the holder, which the test added itself.
	for (size_t i = 1; i < nodes.size(); ++i) {
		EXPECT_EQ(nodes[i]->GetInstantiatedByNode(), holder);
		EXPECT_TRUE(instance->GetGroup()->HasNode(nodes[i].get()));
	}
	ASSERT_EQ(instance->GetGroup()->GetTakes().size(), 1u);
	EXPECT_TRUE(instance->GetGroup()->GetTakes()[0]->instantiated);
	EXPECT_EQ(instance->GetReadyState(), qn::Instance::Ready);

	// Written back, the scene holds only its own node; the instance brings the rest again.
	ASSERT_TRUE(Save(*scene, "scenes/with_instance.json"));
	const auto again = NewScene();
	ASSERT_TRUE(Load(*again, "scenes/with_instance.json"));
	// Had the instantiated nodes been saved with the scene, each would now appear twice, once from
	// the document and once from the instance. The same goes for the single take below.
	EXPECT_EQ(Names(*again), (std::vector<std::string>{"holder", "root", "child", "other_root"}));
	EXPECT_EQ(again->GetTakes().size(), 1u);
}

TEST_F(InstanceTest, ANewPathRemovesTheNodesReadBeforeTheNewFileIsRead) {
	PutNodes("scenes/one.json", {{"one_a", ""}, {"one_b", "one_a"}});
	PutNodes("scenes/two.json", {{"two", ""}});
	const auto scene = NewScene();
	std::shared_ptr<qn::Instance> instance;
	AddInstanceNode(*scene, "holder", "scenes/one.json", &instance);
	CommitScene(*scene);
	ASSERT_EQ(Names(*scene), (std::vector<std::string>{"holder", "one_a", "one_b"}));
	// Keeps the old group alive after the instance has dropped it, so that its nodes can be
	// examined.
	const auto old_group = instance->GetGroup();

	// The setter lands in the instance system's commit, which unlinks the old nodes and reads the
	// new file at once; the scene's lists follow at its next commit, removals first.
	instance->SetPath("scenes/two.json");
	// The instance is held by a system now, so the getter still answers with the old path until
	// the commit.
	EXPECT_EQ(instance->GetPath(), "scenes/one.json");
	CommitScene(*scene);
	EXPECT_EQ(instance->GetPath(), "scenes/two.json");
	for (const auto &node : old_group->GetNodes())
		EXPECT_FALSE(node->GetScene());
	ASSERT_TRUE(instance->GetGroup());
	EXPECT_NE(instance->GetGroup(), old_group);
	CommitScene(*scene);
	EXPECT_EQ(Names(*scene), (std::vector<std::string>{"holder", "two"}));
}

TEST_F(InstanceTest, RemovingTheComponentRemovesTheNodesItRead) {
	PutNodes("scenes/part.json", {{"a", ""}, {"b", ""}});
	const auto scene = NewScene();
	std::shared_ptr<qn::Instance> instance;
	const auto holder = AddInstanceNode(*scene, "holder", "scenes/part.json", &instance);
	CommitScene(*scene);
	ASSERT_EQ(scene->GetNodes().size(), 3u);

	// The test keeps its own pointer to the instance, so its group and system can still be checked
	// once the node has let go of it.
	holder->RemoveComponent(instance);
	CommitScene(*scene);
	EXPECT_EQ(Names(*scene), (std::vector<std::string>{"holder"}));
	EXPECT_FALSE(instance->GetGroup());
	EXPECT_FALSE(instance->GetSystem());
}

TEST_F(InstanceTest, ASceneLevelInstanceLoadsUnparentedAtTheTopLevel) {
	PutNodes("scenes/part.json", {{"root", ""}, {"child", "root"}});
	const auto scene = NewScene();
	auto instance = std::make_shared<qn::Instance>();
	instance->SetPath("scenes/part.json");
	// There is no holding node to hang the file's roots under, so "root" keeps an empty parent,
	// while the link inside the file still applies.
	scene->AddSceneComponent(instance);
	CommitScene(*scene);

	ASSERT_EQ(Names(*scene), (std::vector<std::string>{"root", "child"}));
	EXPECT_EQ(ParentName(*scene->GetNodes()[0]), "");
	EXPECT_EQ(ParentName(*scene->GetNodes()[1]), "root");
	for (const auto &node : scene->GetNodes()) {
		// The origin is recorded as either a node or a scene: here the scene is set and the node
		// stays empty.
		EXPECT_EQ(node->GetInstantiatedByScene(), scene);
		EXPECT_FALSE(node->GetInstantiatedByNode());
	}
}

TEST_F(InstanceTest, ReadyStateFollowsTheLoadAndTheEnabledFlag) {
	PutNodes("scenes/part.json", {{"a", ""}});
	// This instance never joins a scene, so its path applies at once and its file is never read.
	auto made = std::make_shared<qn::Instance>();
	EXPECT_EQ(made->GetReadyState(), qn::Instance::Ready); // empty path
	made->SetPath("scenes/part.json");
	EXPECT_EQ(made->GetReadyState(), qn::Instance::NotReady); // not read yet
	EXPECT_FALSE(made->IsReady());

	const auto scene = NewScene();
	std::shared_ptr<qn::Instance> failed;
	const auto holder = AddInstanceNode(*scene, "holder", "scenes/missing.json", &failed);
	CommitScene(*scene);
	EXPECT_EQ(failed->GetLoadState(), qn::Instance::LoadFailed);
	EXPECT_EQ(failed->GetReadyState(), qn::Instance::Failed);
	// Ready here means that nothing is left to wait for, so it holds for Failed as well as for
	// Ready.
	EXPECT_TRUE(failed->IsReady()); // a failed load does not keep the scene waiting
	EXPECT_FALSE(failed->GetGroup());

	// A later good path reads, but the failure stays on record.
	failed->SetPath("scenes/part.json");
	// The first commit takes the new path and reads the file; the scene's node list follows at the
	// second, giving the holder and "a".
	CommitScene(*scene);
	CommitScene(*scene);
	EXPECT_TRUE(failed->GetGroup());
	EXPECT_EQ(scene->GetNodes().size(), 2u);
	EXPECT_EQ(failed->GetReadyState(), qn::Instance::Failed);
	// A disabled instance reports Ready whatever its load came to, so the flag outweighs the
	// recorded failure.
	failed->SetEnabled(false);
	EXPECT_EQ(failed->GetReadyState(), qn::Instance::Ready);
}

TEST_F(InstanceTest, AnInstantiatedDecoratorFindsItsSideFileBesideTheDocument) {
	{
		// This decorator joins no scene. It only serves to write a side file with two instances,
		// the number checked at the end.
		qn::Decorator source;
		source.AddInstance(qn::Matrix4::Identity);
		source.AddInstance(qn::Matrix4::Identity);
		ASSERT_TRUE(source.SaveData("parts/grass.dec"));
	}
	// The data path names no folder although the side file lies in "parts/". It can only be found
	// relative to the instanced document, not to the scene that holds the instance.
	PutNodes("parts/field.json", {{"field", ""}}, [](qn::DocumentWriter &w, const Entry &) {
		InScope(w, "Decorator", [&] { w.WriteString("DataPath", "grass.dec"); });
	});
	const auto scene = NewScene();
	AddInstanceNode(*scene, "holder", "parts/field.json");
	CommitScene(*scene);
	ASSERT_EQ(Names(*scene), (std::vector<std::string>{"holder", "field"}));
	// Node 0 is the holder and node 1 comes from the file.
	const auto decorator = std::dynamic_pointer_cast<qn::Decorator>(scene->GetNodes()[1]->GetComponent("Decorator"));
	ASSERT_TRUE(decorator);
	EXPECT_EQ(decorator->GetDecoratorRenderable()->instances.size(), 2u);
}

TEST_F(InstanceTest, TheSystemAdoptsOnlyInstancesNoSystemHolds) {
	PutNodes("scenes/part.json", {{"a", ""}});
	const auto scene = NewScene();
	const auto system = scene->GetSystem<qn::InstanceSystem>();
	ASSERT_TRUE(system);
	std::shared_ptr<qn::Instance> instance;
	AddInstanceNode(*scene, "holder", "scenes/part.json", &instance);
	CommitScene(*scene);
	ASSERT_EQ(instance->GetSystem(), system);
	const auto group = instance->GetGroup();

	// Offered again while held: nothing is read a second time.
	system->AddComponent(instance);
	CommitScene(*scene);
	// The same group pointer shows that there was no second read. One would also have added
	// another "a" and made three nodes.
	EXPECT_EQ(instance->GetGroup(), group);
	EXPECT_EQ(scene->GetNodes().size(), 2u);
}
