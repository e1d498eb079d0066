// Instances read and replaced while the scene's systems commit on task workers: a new path lands
// in the instance system's commit task, which reads the new document there.

#include "scene/components/instance.h"
#include "scene/components/transform.h"
#include "scene/graph/group.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/scene_document_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using qn_test::InScope;
using qn_test::WriteNodeScope;

namespace {

class InstanceThreads : public ::testing::Test, public qn_test::SceneDocumentFixture {
protected:
	InstanceThreads() : SceneDocumentFixture(3) {}

	// A document of `count` root nodes named prefix0, prefix1 ...
	void PutRoots(const std::string &path, const std::string &prefix, int count) {
		PutDocument(path, qn::DocumentFormatJSON, [&](qn::DocumentWriter &w) {
			InScope(w, "Scene", [&] {
				InScope(w, "Nodes", [&] {
					for (int i = 0; i < count; ++i)
						WriteNodeScope(w, uint32_t(i + 1), prefix + std::to_string(i),
							[&] { InScope(w, "Components", [&] { InScope(w, "Transform", [] {}); }); });
				});
			});
		});
	}

	static size_t CountStartingWith(const qn::Scene &scene, const std::string &prefix) {
		size_t count = 0;
		for (const auto &node : scene.GetNodes())
			count += node->GetName().rfind(prefix, 0) == 0 ? 1 : 0;
		return count;
	}
};

} // namespace

TEST_F(InstanceThreads, PathChangesLandInFramesWithWorkers) {
	ASSERT_TRUE(tasks.started);
	PutRoots("scenes/a.json", "a", 20);
	PutRoots("scenes/b.json", "b", 30);
	const auto scene = NewScene();
	auto holder = std::make_shared<qn::Node>("holder");
	holder->AddComponent(std::make_shared<qn::Transform>());
	auto instance = std::make_shared<qn::Instance>();
	instance->SetPath("scenes/a.json");
	holder->AddComponent(instance);
	scene->AddNode(holder);
	scene->UpdateAndCommitWaitAll(0);
	ASSERT_EQ(CountStartingWith(*scene, "a"), 20u);

	for (int round = 0; round < 6; ++round) {
		const bool to_b = round % 2 == 0;
		instance->SetPath(to_b ? "scenes/b.json" : "scenes/a.json");
		// The path lands in the instance system's commit; the scene's lists follow one frame later.
		scene->UpdateAndCommitWaitAll(16000000);
		scene->UpdateAndCommitWaitAll(16000000);
		EXPECT_EQ(CountStartingWith(*scene, "a"), to_b ? 0u : 20u) << round;
		EXPECT_EQ(CountStartingWith(*scene, "b"), to_b ? 30u : 0u) << round;
		ASSERT_TRUE(instance->GetGroup());
		for (const auto &node : instance->GetGroup()->GetNodes()) {
			EXPECT_EQ(node->GetInstantiatedByNode(), holder);
			EXPECT_EQ(node->GetTransform()->GetParent(), holder);
		}
	}
}
