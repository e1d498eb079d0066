// Scene documents: what a scene writes and how a document reads back into a scene, in the three
// forms; node references through the uid table; decorator side files; instantiation depth; and
// the documents a writer never makes (duplicate uids, sparse skeletons, side files outside the
// document's folder, takes whose anims do not read).

#include "scene/animation/anim.h"
#include "scene/animation/anim_take.h"
#include "scene/components/camera.h"
#include "scene/components/decorator.h"
#include "scene/components/environment.h"
#include "scene/components/light.h"
#include "scene/components/object.h"
#include "scene/components/transform.h"
#include "scene/documents/scene_serializer.h"
#include "scene/documents/scene_takes.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/physics/joint.h"
#include "tests/support/log_capture.h"
#include "tests/support/scene_document_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using qn_test::InScope;
using qn_test::WriteNodeScope;

namespace {

// Each TEST_P on this fixture runs once for each entry of qn_test::kDocumentForms, and GetParam()
// is the form under test. The second base brings the reflection environment, the scenes and the
// file helpers. The usual path is to build a scene, add its nodes, commit it, save it, load it
// into a fresh scene and compare the two. Tests that need a document no scene would write fill one
// by hand through PutDocument.
class SceneDocument : public ::testing::TestWithParam<qn_test::Form>, public qn_test::SceneDocumentFixture {
protected:
	// The folder is the same for each name. A decorator's side file goes beside the document, so
	// tests look for it under "scenes/" as well.
	std::string PathOf(const std::string &name) const {
		return "scenes/" + name + qn_test::DocumentExtension(GetParam().format);
	}
	// This overload hides the one of the base class, so the call inside has to name
	// SceneDocumentFixture. Unqualified, it would find only this two-argument version and not
	// compile.
	void PutDocument(const std::string &path, const std::function<void(qn::DocumentWriter &)> &fill) {
		SceneDocumentFixture::PutDocument(path, GetParam().format, fill);
	}
	// With QN_SCENE_DOCUMENT_SEEDS naming a folder, leaves the document at `path` there as a
	// seed of the scene_document fuzz target: the byte that picks its form, then the document
	// (scripts/make_scene_document_seeds).
	void LeaveSeed(const std::string &name, const std::string &path) {
		// An ordinary run has the variable unset or empty and leaves here, so nothing is written
		// to the real disk.
		const char *folder = std::getenv("QN_SCENE_DOCUMENT_SEEDS");
		if (!folder || !*folder)
			return;
		const auto &forms = qn_test::kDocumentForms;
		const qn::DocumentFormat format = GetParam().format;
		// The form byte is the position of the form in kDocumentForms. The parameter is a copy and
		// can't give its own position, so it is looked up by format. The suite takes its
		// parameters from the same array, so the search finds an entry. Reordering that array
		// changes the meaning of seeds already written.
		const auto form = std::find_if(
			std::begin(forms), std::end(forms), [format](const qn_test::Form &f) { return f.format == format; });
		// Binary mode keeps the bytes as they are on platforms that translate line ends. The
		// folder must exist already: the stream doesn't create it, and a failed open shows up in
		// the check of good() below.
		std::ofstream seed(std::string(folder) + "/" + name + "." + GetParam().name, std::ios::binary);
		seed.put(char(form - std::begin(forms)));
		seed << FileBytes(path);
		EXPECT_TRUE(seed.good()) << name;
	}
};

// The form's name becomes the suffix of each test name, so it has to be unique and made only of
// letters, digits and underscores, as the test framework demands.
INSTANTIATE_TEST_SUITE_P(Forms, SceneDocument, ::testing::ValuesIn(qn_test::kDocumentForms),
	[](const ::testing::TestParamInfo<qn_test::Form> &info) { return std::string(info.param.name); });

// Parent links are held by the transform and not by the node, so a node needs this component
// before it can take part in a hierarchy.
std::shared_ptr<qn::Node> NodeWithTransform(const std::string &name) {
	auto node = std::make_shared<qn::Node>(name);
	node->AddComponent(std::make_shared<qn::Transform>());
	return node;
}

// A node called "skinned", with a transform and an object of `bone_count` bones: each pair puts
// a node in a slot, and the slots not named stay empty.
std::shared_ptr<qn::Node> SkinnedNode(
	unsigned bone_count, std::initializer_list<std::pair<unsigned, std::shared_ptr<qn::Node>>> bones) {
	// The bone count is set before the slots are filled. A call with 4 bones and the pairs 0 and 2
	// leaves slots 1 and 3 empty.
	auto skinned = NodeWithTransform("skinned");
	auto object = std::make_shared<qn::Object>();
	object->SetBoneCount(bone_count);
	for (const auto &[index, bone] : bones)
		object->SetBone(index, bone);
	skinned->AddComponent(object);
	return skinned;
}

// The order of the input is kept, because the tests compare reading order as well as the set of
// names.
std::vector<std::string> NamesOf(const std::vector<std::shared_ptr<qn::Node>> &nodes) {
	std::vector<std::string> names;
	for (const auto &node : nodes)
		names.push_back(node->GetName());
	return names;
}

std::vector<uint32_t> UidsOf(const std::vector<std::shared_ptr<qn::Node>> &nodes) {
	std::vector<uint32_t> uids;
	for (const auto &node : nodes)
		uids.push_back(node->GetUid());
	return uids;
}

// A node without a transform and a node without a parent both give an empty string, so tests
// compare with "" to say that a node is a root.
std::string ParentName(const qn::Node &node) {
	const auto transform = node.GetTransform();
	const auto parent = transform ? transform->GetParent() : nullptr;
	return parent ? parent->GetName() : std::string();
}

// Start and end are in nanoseconds, while documents hold milliseconds: 1000000000 here is 1000 in
// the document. Values that aren't whole milliseconds don't come back the same.
std::shared_ptr<qn::AnimTake> MakeTake(const std::string &name, int64_t start, int64_t end) {
	auto take = std::make_shared<qn::AnimTake>();
	take->name = name;
	take->start = start;
	take->end = end;
	return take;
}

} // namespace

// The source scene deliberately has uids that differ from those a fresh scene would give. The
// parent link and the current camera therefore come out right only if they are translated to the
// new nodes.
TEST_P(SceneDocument, LoadsIntoAnEmptySceneWithUidsRenumberedInReadingOrder) {
	const auto first = NewScene();
	// Uids away from 1, 2, 3: two nodes come and go first.
	for (const char *name : {"gone1", "gone2"}) {
		auto node = std::make_shared<qn::Node>(name);
		first->AddNode(node);
		// Committing after the add and again after the removal makes each node really enter and
		// leave the scene, which uses up uids 1 and 2.
		qn_test::CommitScene(*first);
		first->RemoveNode(node);
		qn_test::CommitScene(*first);
	}
	auto root = NodeWithTransform("root");
	auto child = NodeWithTransform("child");
	auto light = std::make_shared<qn::Light>();
	light->SetDiffuseIntensity(3.5f);
	child->AddComponent(light);
	auto camera = NodeWithTransform("camera");
	auto lens = std::make_shared<qn::Camera>();
	lens->SetZoomFactor(2.5f);
	camera->AddComponent(lens);
	child->GetTransform()->SetParent(root);
	for (const auto &node : {root, child, camera})
		first->AddNode(node);
	auto environment_component = std::make_shared<qn::Environment>();
	environment_component->SetAmbientIntensity(0.75f);
	first->AddSceneComponent(environment_component);
	first->SetCurrentCamera(camera);
	first->GetTakes().push_back(MakeTake("walk", 1000000000, 3000000000));
	qn_test::CommitScene(*first);
	// This is the premise of the test: uids of removed nodes aren't handed out again. Had the
	// nodes started at 1, the check for 1, 2, 3 after loading would pass even without any
	// renumbering.
	ASSERT_EQ(UidsOf(first->GetNodes()), (std::vector<uint32_t>{3, 4, 5}));

	const std::string path = PathOf("first");
	ASSERT_TRUE(Save(*first, path));
	const auto second = NewScene();
	std::vector<std::shared_ptr<qn::Node>> read;
	ASSERT_TRUE(Load(*second, path, &read));

	EXPECT_EQ(NamesOf(read), (std::vector<std::string>{"root", "child", "camera"}));
	EXPECT_EQ(NamesOf(second->GetNodes()), (std::vector<std::string>{"root", "child", "camera"}));
	// The nodes had uids 3, 4, 5 in the source and get 1, 2, 3 here, in the order they were read.
	EXPECT_EQ(UidsOf(second->GetNodes()), (std::vector<uint32_t>{1, 2, 3}));
	EXPECT_EQ(ParentName(*second->GetNodes()[1]), "root");
	EXPECT_EQ(ParentName(*second->GetNodes()[0]), "");
	ASSERT_TRUE(second->GetNodes()[1]->GetLight());
	EXPECT_FLOAT_EQ(second->GetNodes()[1]->GetLight()->GetDiffuseIntensity(), 3.5f);
	ASSERT_TRUE(second->GetNodes()[2]->GetCamera());
	EXPECT_FLOAT_EQ(second->GetNodes()[2]->GetCamera()->GetZoomFactor(), 2.5f);
	// The camera had uid 5 when the scene was saved and has uid 3 now, so this link also has to
	// follow the renumbering.
	EXPECT_EQ(second->GetCurrentCamera(), second->GetNodes()[2]);
	ASSERT_EQ(second->GetSceneComponents().size(), 1u);
	const auto read_environment = std::dynamic_pointer_cast<qn::Environment>(second->GetSceneComponents()[0]);
	ASSERT_TRUE(read_environment);
	EXPECT_FLOAT_EQ(read_environment->GetAmbientIntensity(), 0.75f);
	ASSERT_EQ(second->GetTakes().size(), 1u);
	EXPECT_EQ(second->GetTakes()[0]->name, "walk");
	EXPECT_EQ(second->GetTakes()[0]->start, 1000000000);
	EXPECT_EQ(second->GetTakes()[0]->end, 3000000000);
	// Takes are marked as instantiated only when read at a depth above 0. The mark matters later,
	// because saving leaves marked takes out.
	EXPECT_FALSE(second->GetTakes()[0]->instantiated);
	// Loading raises this flag and it stays up until the scene is committed, so false here means
	// that the load was carried through to its end.
	EXPECT_FALSE(second->IsLoading());
}

// Both loads read the same uids from the same document, so a uid can't be resolved by asking the
// scene for it. Each load needs its own mapping from document uids to the nodes it made.
TEST_P(SceneDocument, LoadedTwiceEachCopyLinksWithinItself) {
	const auto source = NewScene();
	auto root = NodeWithTransform("root");
	auto bone = NodeWithTransform("bone");
	bone->GetTransform()->SetParent(root);
	auto skinned = SkinnedNode(2, {{0, root}, {1, bone}});
	for (const auto &node : {root, bone, skinned})
		source->AddNode(node);
	qn_test::CommitScene(*source);
	const std::string path = PathOf("twice");
	ASSERT_TRUE(Save(*source, path));

	const auto scene = NewScene();
	std::vector<std::shared_ptr<qn::Node>> copies[2];
	ASSERT_TRUE(Load(*scene, path, &copies[0]));
	ASSERT_TRUE(Load(*scene, path, &copies[1]));
	ASSERT_EQ(scene->GetNodes().size(), 6u);
	EXPECT_EQ(UidsOf(scene->GetNodes()), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
	for (const auto &copy : copies) {
		ASSERT_EQ(copy.size(), 3u);
		// In the second copy the nodes have uids 4, 5, 6, and its bone must hang under node 4. A
		// lookup in the scene by the document's uid would give node 1 and tie the second copy to
		// the first.
		EXPECT_EQ(copy[1]->GetTransform()->GetParent(), copy[0]);
		const auto read_object = copy[2]->GetObject();
		ASSERT_TRUE(read_object);
		ASSERT_EQ(read_object->GetBoneCount(), 2u);
		EXPECT_EQ(read_object->GetBone(0), copy[0]);
		EXPECT_EQ(read_object->GetBone(1), copy[1]);
	}
}

TEST_P(SceneDocument, ANodeReferenceFindsANodeLaterInTheDocument) {
	const auto source = NewScene();
	auto holder = NodeWithTransform("holder");
	auto joint = std::make_shared<qn::SphericalJoint>();
	holder->AddComponent(joint);
	auto other = NodeWithTransform("other");
	joint->SetOtherBody(other);
	// The holder goes in first, so it is also written and read first. When its joint is read, the
	// node it refers to comes later in the document, so the reference can be resolved only if that
	// node can already be found by its uid.
	source->AddNode(holder);
	source->AddNode(other);
	qn_test::CommitScene(*source);
	const std::string path = PathOf("reference");
	ASSERT_TRUE(Save(*source, path));

	const auto scene = NewScene();
	ASSERT_TRUE(Load(*scene, path));
	ASSERT_EQ(scene->GetNodes().size(), 2u);
	// The joint was added after the transform and component order survives the document, so it is
	// the last component. The cast goes to the base type, which is where GetOtherBody is used
	// from.
	const auto read_joint = std::dynamic_pointer_cast<qn::Joint>(scene->GetNodes()[0]->GetComponents().back());
	ASSERT_TRUE(read_joint);
	EXPECT_EQ(read_joint->GetOtherBody(), scene->GetNodes()[1]);
}

// Five things have to stay out of the document here: a node flagged by hand, a node brought in by
// another one, a flagged component, an instantiated take, and the parent link of a node whose
// parent isn't written.
TEST_P(SceneDocument, LeavesOutWhatIsNotItsOwnAndDropsLinksToIt) {
	const auto source = NewScene();
	auto kept = NodeWithTransform("kept");
	auto hidden = NodeWithTransform("flagged");
	hidden->SetDoNotSerialize(true);
	auto instanced = NodeWithTransform("instanced");
	instanced->ApplyInstantiatedByNode(kept);
	auto under_hidden = NodeWithTransform("orphan");
	// This node is written although its parent isn't. A link to a uid absent from the document
	// would have nothing to point to, so the node comes back as a root.
	under_hidden->GetTransform()->SetParent(hidden);
	auto quiet_light = std::make_shared<qn::Light>();
	quiet_light->flags |= qn::Component::DoNotSerialize;
	kept->AddComponent(quiet_light);
	for (const auto &node : {kept, hidden, instanced, under_hidden})
		source->AddNode(node);
	source->GetTakes().push_back(MakeTake("own", 0, 0));
	auto instantiated_take = MakeTake("brought", 0, 0);
	instantiated_take->instantiated = true;
	source->GetTakes().push_back(instantiated_take);
	qn_test::CommitScene(*source);
	const std::string path = PathOf("filtered");
	ASSERT_TRUE(Save(*source, path));
	const std::string bytes = FileBytes(path);
	// The search runs over the raw bytes, so these words must not occur anywhere else in the
	// document. A newly written field with "Light" in its name would make this check fail even
	// though the light itself was left out.
	for (const char *absent : {"flagged", "instanced", "brought", "Light"})
		EXPECT_EQ(bytes.find(absent), std::string::npos) << absent;

	const auto scene = NewScene();
	ASSERT_TRUE(Load(*scene, path));
	EXPECT_EQ(NamesOf(scene->GetNodes()), (std::vector<std::string>{"kept", "orphan"}));
	EXPECT_EQ(ParentName(*scene->GetNodes()[1]), ""); // its parent was left out
	EXPECT_FALSE(scene->GetNodes()[0]->GetLight());
	ASSERT_EQ(scene->GetTakes().size(), 1u);
	EXPECT_EQ(scene->GetTakes()[0]->name, "own");
}

// Depth 0 is a document opened as the scene itself, and a greater depth is a document instantiated
// inside another. At depth 1 the scene components, the current camera, the signal and nodes
// flagged DoNotInstantiate are skipped, while takes are read at both depths.
TEST_P(SceneDocument, ReadAtDepthOneSkipsSceneLevelPartsAndNodesNotToInstantiate) {
	const std::string path = PathOf("depth");
	PutDocument(path, [](qn::DocumentWriter &w) {
		InScope(w, "Scene", [&] {
			InScope(w, "Components", [&] { InScope(w, "Environment", [] {}); });
			InScope(w, "Nodes", [&] {
				// The uid is 7 so that the current camera below refers to a document uid, which
				// differs from the uid 1 a new scene gives its first node.
				WriteNodeScope(w, 7, "camera", [&] { InScope(w, "Components", [&] { InScope(w, "Camera", [] {}); }); });
				WriteNodeScope(w, 8, "editor_only", [&] { w.WriteBool("DoNotInstantiate", true); });
			});
			InScope(w, "State", [&] { InScope(w, "CurrentCamera", [&] { w.WriteUnsigned("Uid", 7); }); });
			InScope(w, "Takes", [&] {
				InScope(w, "Take", [&] {
					w.WriteString("Name", "t");
					w.WriteInt("Start", 0);
					w.WriteInt("End", 10);
				});
			});
		});
	});
	LeaveSeed("depth", path);
	struct Case {
		int32_t depth;
		std::vector<std::string> nodes;
		size_t scene_components;
		bool camera;
		bool signal;
	};
	// The same document is read twice. At depth 0 both nodes, one scene component, the camera and
	// one signal are expected. At depth 1 only the node "camera" is left, and although it is
	// there, it doesn't become the current camera.
	for (const Case &c : {Case{0, {"camera", "editor_only"}, 1, true, true}, Case{1, {"camera"}, 0, false, false}}) {
		const auto scene = NewScene();
		int signals = 0;
		scene->deserialization_signal.Connect(
			[&signals](qn::DocumentReader &, qn::DeserializationContext *, qn::Scene &) { ++signals; });
		qn::SceneDeserializationContext context(nullptr, c.depth);
		// The loader is called directly instead of through the fixture's Load. This allows the
		// depth to be chosen and the loading flag to be seen while it is still up, before the
		// commit below takes it down.
		ASSERT_TRUE(qn::LoadSceneFromFile(path, *scene, qn::DocumentFormatUnknown, &context));
		EXPECT_TRUE(scene->IsLoading());
		qn_test::CommitScene(*scene);
		EXPECT_FALSE(scene->IsLoading());
		EXPECT_EQ(NamesOf(scene->GetNodes()), c.nodes) << c.depth;
		EXPECT_EQ(scene->GetSceneComponents().size(), c.scene_components) << c.depth;
		EXPECT_EQ(scene->GetCurrentCamera() != nullptr, c.camera) << c.depth;
		EXPECT_EQ(signals, c.signal ? 1 : 0) << c.depth;
		// The context lists the takes this one load brought in, whatever the depth, besides the
		// scene's own list. A caller can use it to tell them from takes the scene already had.
		ASSERT_EQ(context.takes.size(), 1u);
		EXPECT_EQ(context.takes[0]->instantiated, c.depth > 0);
		EXPECT_EQ(scene->GetTakes().size(), 1u);
	}
}

TEST(SceneDocumentTimes, MillisecondsInDocumentsTruncatedTowardZero) {
	struct Case {
		int64_t nanoseconds;
		int32_t milliseconds;
	};
	// 2999999 ns is 2.999999 ms and becomes 2. The negative case shows the direction: -2999999
	// becomes -2, where rounding down would give -3.
	for (const Case &c : {Case{2999999, 2}, Case{-2999999, -2}, Case{1500000000, 1500}, Case{999999, 0}, Case{0, 0}})
		EXPECT_EQ(qn::TakeTimeToDocument(c.nanoseconds), c.milliseconds) << c.nanoseconds;
	// The last case is the largest 32-bit value. Its product with 1000000 needs 64 bits, so the
	// conversion must widen the number before it multiplies.
	for (const Case &c : {Case{1500000000, 1500}, Case{-1500000000, -1500}, Case{2147483647000000, 2147483647}})
		EXPECT_EQ(qn::TakeTimeFromDocument(c.milliseconds), c.nanoseconds) << c.milliseconds;
}

TEST_P(SceneDocument, TakeTimesGoThroughTheDocumentInMilliseconds) {
	const std::string path = PathOf("times");
	PutDocument(path, [](qn::DocumentWriter &w) {
		InScope(w, "Scene", [&] {
			InScope(w, "Takes", [&] {
				InScope(w, "Take", [&] {
					// Only Start is given. 1500 ms reads back as 1500000000 ns, and the missing
					// End must not fail the take.
					w.WriteString("Name", "read");
					w.WriteInt("Start", 1500);
				});
			});
		});
	});
	const auto scene = NewScene();
	ASSERT_TRUE(Load(*scene, path));
	ASSERT_EQ(scene->GetTakes().size(), 1u);
	EXPECT_EQ(scene->GetTakes()[0]->start, 1500000000);
	EXPECT_EQ(scene->GetTakes()[0]->end, 0); // absent reads as 0

	// 2999999 ns is written as 2 ms and reads back as 2000000 ns. The part below a millisecond is
	// lost at the first save, and later saves change nothing more.
	scene->GetTakes()[0]->start = 2999999;
	const std::string saved = PathOf("times_saved");
	ASSERT_TRUE(Save(*scene, saved));
	const auto again = NewScene();
	ASSERT_TRUE(Load(*again, saved));
	ASSERT_EQ(again->GetTakes().size(), 1u);
	EXPECT_EQ(again->GetTakes()[0]->start, 2000000);
}

TEST_P(SceneDocument, ASelectionReadsBackLikeAScene) {
	const auto source = NewScene();
	auto root = NodeWithTransform("root");
	auto child = NodeWithTransform("child");
	child->GetTransform()->SetParent(root);
	// The bone of the object is itself part of the selection, so the skeleton link can be
	// restored. The fourth node belongs to the scene but isn't passed to SerializeSelection.
	auto skinned = SkinnedNode(1, {{0, child}});
	auto outside = NodeWithTransform("outside");
	for (const auto &node : {root, child, skinned, outside})
		source->AddNode(node);
	qn_test::CommitScene(*source);

	const std::string path = PathOf("selection");
	PutDocument(path, [&](qn::DocumentWriter &w) {
		qn::SceneSerializationContext context;
		EXPECT_TRUE(qn::SerializeSelection(w, {root, child, skinned}, &context));
	});
	EXPECT_EQ(FileBytes(path).find("outside"), std::string::npos);

	const auto scene = NewScene();
	int signals = 0;
	scene->deserialization_signal.Connect(
		[&signals](qn::DocumentReader &, qn::DeserializationContext *, qn::Scene &) { ++signals; });
	// The same load call takes a selection and a scene: the loader tells them apart by the root
	// scope of the document.
	ASSERT_TRUE(Load(*scene, path));
	// The deserialization signal belongs to whole scenes. Handlers that read scopes of their own
	// aren't called for a selection, even at depth 0.
	EXPECT_EQ(signals, 0);
	ASSERT_EQ(NamesOf(scene->GetNodes()), (std::vector<std::string>{"root", "child", "skinned"}));
	EXPECT_EQ(ParentName(*scene->GetNodes()[1]), "root");
	ASSERT_TRUE(scene->GetNodes()[2]->GetObject());
	ASSERT_EQ(scene->GetNodes()[2]->GetObject()->GetBoneCount(), 1u);
	EXPECT_EQ(scene->GetNodes()[2]->GetObject()->GetBone(0), scene->GetNodes()[1]);
}

TEST_P(SceneDocument, AComponentScopeOfNoKnownKindIsSkipped) {
	const std::string path = PathOf("unknown");
	PutDocument(path, [](qn::DocumentWriter &w) {
		InScope(w, "Scene", [&] {
			InScope(w, "Nodes", [&] {
				WriteNodeScope(w, 1, "lamp", [&] {
					InScope(w, "Components", [&] {
						InScope(w, "Transform", [] {});
						// The unknown scope holds a field that a light has too, with another
						// value. If its content leaked into the next component, or the reader
						// failed to leave the scope, the light would not end up with 4.
						InScope(w, "NoSuchKind", [&] { w.WriteFloat("DiffuseIntensity", 9.f); });
						InScope(w, "Light", [&] { w.WriteFloat("DiffuseIntensity", 4.f); });
					});
				});
			});
		});
	});
	const auto scene = NewScene();
	ASSERT_TRUE(Load(*scene, path));
	ASSERT_EQ(scene->GetNodes().size(), 1u);
	const auto &node = scene->GetNodes()[0];
	// Only the transform and the light count. The unknown scope leaves no empty component behind.
	EXPECT_EQ(node->GetComponents().size(), 2u);
	ASSERT_TRUE(node->GetLight());
	EXPECT_FLOAT_EQ(node->GetLight()->GetDiffuseIntensity(), 4.f);
}

TEST_P(SceneDocument, ADecoratorKeepsItsInstancesInASideFileBesideTheDocument) {
	const auto source = NewScene();
	auto node = NodeWithTransform("grass");
	auto decorator = std::make_shared<qn::Decorator>();
	decorator->AddInstance(qn::Matrix4::Identity);
	decorator->AddInstance(qn::Matrix4::Identity);
	node->AddComponent(decorator);
	source->AddNode(node);
	qn_test::CommitScene(*source);
	const std::string path = PathOf("decorated");
	ASSERT_TRUE(Save(*source, path));

	// Saving fills in data_path on the source component, which had none before. The reference
	// stays valid because the test holds the decorator.
	const std::string &data_path = decorator->data_path;
	const std::string prefix = "dep-decorator_data-";
	// The generated name is the prefix followed by 32 lower-case hexadecimal digits.
	ASSERT_EQ(data_path.size(), prefix.size() + 32) << data_path;
	EXPECT_EQ(data_path.substr(0, prefix.size()), prefix);
	EXPECT_TRUE(std::all_of(data_path.begin() + prefix.size(), data_path.end(),
		[](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }))
		<< data_path;
	// The stored path has no folder in it. It is relative to the document's folder, so a document
	// and its side files can be moved together.
	EXPECT_TRUE(Exists("scenes/" + data_path));

	const auto scene = NewScene();
	ASSERT_TRUE(Load(*scene, path));
	ASSERT_EQ(scene->GetNodes().size(), 1u);
	const auto read = std::dynamic_pointer_cast<qn::Decorator>(scene->GetNodes()[0]->GetComponent("Decorator"));
	ASSERT_TRUE(read);
	EXPECT_EQ(read->data_path, data_path);
	// The instances aren't in the document itself, so finding both of them shows that the side
	// file was found and read.
	EXPECT_EQ(read->GetDecoratorRenderable()->instances.size(), 2u);
}

// The folder for side files comes from the context. Without it a decorator can't be written or
// read, but the two directions end differently: writing the component fails, while loading the
// scene goes on without the decorator's data.
TEST_P(SceneDocument, ADecoratorWithoutADependenciesFolderFailsInEitherDirection) {
	// An empty path would have a name generated for it and a given one would be used as it is.
	// Both are tried because both need the folder.
	for (const std::string data_path : {"", "dep-decorator_data-given"}) {
		const auto scene = NewScene();
		auto node = NodeWithTransform("grass");
		auto decorator = std::make_shared<qn::Decorator>();
		decorator->data_path = data_path;
		node->AddComponent(decorator);
		auto writer = qn_test::make_writer(GetParam().format);
		qn::SceneSerializationContext context; // no dependencies path
		qn::Type *type = environment.registry.FindType("Decorator");
		const std::string log = qn_test::capture_log(
			[&] { EXPECT_FALSE(qn::Serialize(*writer, decorator.get(), type, &context)) << data_path; });
		EXPECT_NE(log.find("Cannot save decorator component data, serialization context dependencies path is not set"),
			std::string::npos)
			<< log;
	}

	const std::string path = PathOf("no_folder");
	PutDocument(path, [](qn::DocumentWriter &w) {
		InScope(w, "Scene", [&] {
			InScope(w, "Nodes", [&] {
				WriteNodeScope(w, 1, "grass", [&] {
					InScope(w, "Components", [&] { InScope(w, "Decorator", [&] { w.WriteString("DataPath", "x"); }); });
				});
			});
		});
	});
	const auto scene = NewScene();
	qn::SceneDeserializationContext context(nullptr, 0);
	// The loader is called with a context that has no dependencies path, which the call has to
	// leave unset. The failure of one component is only logged, the load still returns true and
	// the node is kept.
	const std::string log = qn_test::capture_log(
		[&] { EXPECT_TRUE(qn::LoadSceneFromFile(path, *scene, qn::DocumentFormatUnknown, &context)); });
	EXPECT_NE(log.find("Cannot read decorator component data, deserialization context dependencies path is not set"),
		std::string::npos)
		<< log;
	qn_test::CommitScene(*scene);
	EXPECT_EQ(scene->GetNodes().size(), 1u);
}

// A document must not make the engine read or write outside the document's folder.
TEST_P(SceneDocument, ADecoratorDataPathOutsideTheDocumentFolderIsRefused) {
	// A file the refused paths would reach.
	PutFile("secret.bin", "DEC1");
	PutFile("/secret.bin", "DEC1");
	// From "scenes", "../secret.bin" leads to "secret.bin" one level up. In "a/../../secret.bin"
	// the first ".." only cancels "a" and the second leaves the folder, so looking at the start of
	// a path isn't enough. The second path is absolute.
	for (const std::string data_path : {"../secret.bin", "/secret.bin", "a/../../secret.bin", "sub/../../secret.bin"}) {
		const std::string path = PathOf("escape");
		PutDocument(path, [&](qn::DocumentWriter &w) {
			InScope(w, "Scene", [&] {
				InScope(w, "Nodes", [&] {
					WriteNodeScope(w, 1, "grass", [&] {
						InScope(w, "Components", [&] {
							InScope(w, "Decorator", [&] { w.WriteString("DataPath", data_path); });
						});
					});
					// A second node after the refused decorator shows that the reader left that
					// component's scopes properly and went on.
					WriteNodeScope(w, 2, "after");
				});
			});
		});
		const auto scene = NewScene();
		const std::string log = qn_test::capture_log([&] { EXPECT_TRUE(Load(*scene, path)); });
		EXPECT_NE(log.find(data_path), std::string::npos) << log;
		EXPECT_NE(log.find("leaves the folder of the scene document"), std::string::npos) << log;
		EXPECT_EQ(NamesOf(scene->GetNodes()), (std::vector<std::string>{"grass", "after"})) << data_path;

		// Written back, the refused path writes nothing anywhere.
		const std::string before = FileBytes("secret.bin");
		const std::string saved = PathOf("escape_saved");
		// The refused path is still held by the loaded decorator, so saving has to check it again.
		// What counts here is the log line and that the files stay unchanged, so the result of
		// Save isn't looked at.
		const std::string save_log = qn_test::capture_log([&] { Save(*scene, saved); });
		EXPECT_NE(save_log.find("leaves the folder of the scene document"), std::string::npos) << save_log;
		EXPECT_EQ(FileBytes("secret.bin"), before);
		EXPECT_EQ(FileBytes("/secret.bin"), "DEC1");
	}
}

// Two "Node" scopes with one uid: the first keeps the uid, the later one is skipped with a
// warning, and the other nodes read as usual.
TEST_P(SceneDocument, ALaterNodeWithAUidAlreadyReadIsSkipped) {
	const std::string path = PathOf("duplicate");
	PutDocument(path, [](qn::DocumentWriter &w) {
		InScope(w, "Scene", [&] {
			InScope(w, "Nodes", [&] {
				WriteNodeScope(w, 5, "first", [&] { InScope(w, "Components", [&] { InScope(w, "Transform", [] {}); }); });
				// The duplicate carries a light, unlike the first node. If its content were merged
				// into the node that keeps the uid, that node would have two components and a
				// light.
				WriteNodeScope(w, 5, "second", [&] { InScope(w, "Components", [&] { InScope(w, "Light", [] {}); }); });
				WriteNodeScope(w, 6, "third", [&] { InScope(w, "Components", [&] { InScope(w, "Transform", [] {}); }); });
			});
			// The link names uid 5, which two scopes claimed. It must lead to "first", because the
			// skipped node never replaces the entry for that uid.
			InScope(w, "NodeHierarchy", [&] {
				InScope(w, "Link", [&] {
					w.WriteUnsigned("Node", 6);
					w.WriteUnsigned("Parent", 5);
				});
			});
		});
	});
	const auto scene = NewScene();
	const std::string log = qn_test::capture_log([&] { EXPECT_TRUE(Load(*scene, path)); });
	EXPECT_NE(log.find("Node uid 5 appears more than once in the document; node 'second' is skipped"), std::string::npos)
		<< log;
	ASSERT_EQ(NamesOf(scene->GetNodes()), (std::vector<std::string>{"first", "third"}));
	EXPECT_EQ(scene->GetNodes()[0]->GetComponents().size(), 1u);
	EXPECT_FALSE(scene->GetNodes()[0]->GetLight());
	EXPECT_EQ(ParentName(*scene->GetNodes()[1]), "first");
}

TEST_P(SceneDocument, ASkeletonWithHolesComesBackWhole) {
	const auto source = NewScene();
	auto bone = NodeWithTransform("bone");
	// The slots are bone, empty, bone, empty: one hole in the middle, one at the end, and one node
	// used in two slots.
	auto skinned = SkinnedNode(4, {{0, bone}, {2, bone}});
	source->AddNode(bone);
	source->AddNode(skinned);
	qn_test::CommitScene(*source);
	const std::string path = PathOf("holes");
	ASSERT_TRUE(Save(*source, path));

	LeaveSeed("skeleton_with_holes", path);
	const auto scene = NewScene();
	ASSERT_TRUE(Load(*scene, path));
	ASSERT_EQ(scene->GetNodes().size(), 2u);
	const auto read = scene->GetNodes()[1]->GetObject();
	ASSERT_TRUE(read);
	// Sized by the highest index written: the empty entry between survives, the empty last one
	// is not in the document.
	ASSERT_EQ(read->GetBoneCount(), 3u);
	EXPECT_EQ(read->GetBone(0), scene->GetNodes()[0]);
	EXPECT_EQ(read->GetBone(1), nullptr);
	EXPECT_EQ(read->GetBone(2), scene->GetNodes()[0]);
}

TEST_P(SceneDocument, ABoneIndexBeyondTheBoundIsRefusedAndTheOthersRead) {
	const std::string path = PathOf("far_bone");
	PutDocument(path, [](qn::DocumentWriter &w) {
		InScope(w, "Scene", [&] {
			InScope(w, "Nodes", [&] {
				WriteNodeScope(w, 1, "bone");
				WriteNodeScope(w, 2, "skinned", [&] { InScope(w, "Components", [&] { InScope(w, "Object", [] {}); }); });
			});
			InScope(w, "Skeletons", [&] {
				InScope(w, "Node", [&] {
					w.WriteUnsigned("Uid", 2);
					// Index 1 is accepted. 4096 is the first one refused, as valid indices run
					// from 0 to 4095. 0xffffffff is the extreme case: adding 1 to get a bone count
					// would wrap round to 0 in 32 bits.
					for (uint32_t index : {1u, qn::kMaxDocumentSkeletonBones, 0xffffffffu}) {
						InScope(w, "Bone", [&] {
							w.WriteUnsigned("Index", index);
							w.WriteUnsigned("Uid", 1);
						});
					}
				});
			});
		});
	});
	const auto scene = NewScene();
	const std::string log = qn_test::capture_log([&] { EXPECT_TRUE(Load(*scene, path)); });
	EXPECT_NE(log.find("Bone index 4096 is beyond the 4096 bones a skeleton may have"), std::string::npos) << log;
	ASSERT_EQ(scene->GetNodes().size(), 2u);
	const auto read = scene->GetNodes()[1]->GetObject();
	ASSERT_TRUE(read);
	// The count is the highest accepted index plus one, so 1 gives 2 bones with slot 0 empty. The
	// refused indices must not enlarge the skeleton.
	ASSERT_EQ(read->GetBoneCount(), 2u);
	EXPECT_EQ(read->GetBone(1), scene->GetNodes()[0]);
}

TEST_P(SceneDocument, ContextsOfAnotherKindAreRefused) {
	const auto scene = NewScene();
	qn::Type *scene_type = environment.registry.FindType("Scene");
	auto writer = qn_test::make_writer(GetParam().format);
	// A scene can be written only with a scene context, since a plain one is refused. The line
	// after shows that no context at all is refused too.
	qn::SerializationContext plain_write;
	EXPECT_FALSE(qn::Serialize(*writer, scene.get(), scene_type, &plain_write));
	EXPECT_FALSE(qn::Serialize(*writer, scene.get(), scene_type, nullptr));

	const std::string path = PathOf("context");
	PutDocument(path, [](qn::DocumentWriter &w) { InScope(w, "Scene", [] {}); });
	qn::DeserializationContext plain_read;
	EXPECT_FALSE(qn::LoadSceneFromFile(path, *scene, qn::DocumentFormatUnknown, &plain_read));
	// The context is checked before the flag is raised. A refused load that left it up would make
	// the scene look as if it were still loading.
	EXPECT_FALSE(scene->IsLoading());

	// Neither "Scene" nor "Selection": nothing read, the loading flag untouched.
	PutDocument(path, [](qn::DocumentWriter &w) { InScope(w, "Other", [] {}); });
	qn::SceneDeserializationContext context(nullptr, 0);
	EXPECT_FALSE(qn::LoadSceneFromFile(path, *scene, qn::DocumentFormatUnknown, &context));
	EXPECT_FALSE(scene->IsLoading());
	EXPECT_FALSE(qn::LoadScene(*scene, "scenes/missing" + qn_test::DocumentExtension(GetParam().format), nullptr));
}

TEST_P(SceneDocument, LoadAndSaveLogTheirLines) {
	const auto scene = NewScene();
	scene->AddNode(NodeWithTransform("n"));
	qn_test::CommitScene(*scene);
	const std::string path = PathOf("logged");
	// The lines are collected over a save and a load, then each expected one is looked for on its
	// own. Other log lines may stand between them, and their order isn't checked.
	const auto lines = qn_test::log_lines(qn_test::capture_log([&] {
		Save(*scene, path);
		Load(*NewScene(), path);
	}));
	for (const std::string &expected : {"Saving scene " + path, "Scene " + path + " save OK", "Loading scene " + path,
		     "Scene " + path + " load OK"})
		EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
}

namespace {

// Sets every basic field of `type` (and its bases) that has a registered default to a value away
// from it; "Enabled" stays, so that the components stay live.
void MoveAwayFromDefaults(qn::Type &type, void *object) {
	// Inherited fields are registered with the base type, so each base is visited with a pointer
	// converted to that base. Using the derived pointer directly would write to the wrong address
	// wherever the base doesn't start at the same place.
	for (const qn::Type::Base &base : type.bases)
		if (base.type)
			MoveAwayFromDefaults(*base.type, type.UpCast(object, base.type));
	for (const auto &[name, field] : type.fields) {
		// A field without a registered default is left alone, as there is nothing to differ from.
		// The same goes for value types not handled below, which keep whatever the constructor
		// gave them.
		const void *fallback = field->default_value.data;
		if (!fallback || !field->value_type || name == "Enabled")
			continue;
		const std::string &kind = field->value_type->name;
		if (kind == "Bool") {
			const bool value = !*static_cast<const bool *>(fallback);
			field->Set(object, &value);
		} else if (kind == "Float") {
			// The value is 0.5, or 0.75 if the default is 0.5 already. Both are exact in binary,
			// so a form that writes numbers as text can give them back unchanged.
			const float value = *static_cast<const float *>(fallback) == 0.5f ? 0.75f : 0.5f;
			field->Set(object, &value);
		} else if (kind == "Int") {
			const int32_t value = *static_cast<const int32_t *>(fallback) + 1;
			field->Set(object, &value);
		} else if (kind == "UnsignedInt") {
			const uint32_t value = *static_cast<const uint32_t *>(fallback) + 1;
			field->Set(object, &value);
		} else if (kind == "UnsignedChar") {
			// The sum is computed as an int and cut back to 8 bits, so a default of 255 becomes 0,
			// which still differs from it.
			const uint8_t value = uint8_t(*static_cast<const uint8_t *>(fallback) + 1);
			field->Set(object, &value);
		}
	}
}

template <typename Track, typename Value>
std::shared_ptr<qn::AnimTrack> MakeTrack(const std::string &target, std::initializer_list<std::pair<int64_t, Value>> keys) {
	// The keys are appended in the order given and not sorted, so callers list them by rising
	// time.
	auto track = std::make_shared<Track>();
	track->target = target;
	for (const auto &[t, v] : keys)
		track->keys.push_back({t, v});
	return track;
}

std::shared_ptr<qn::AnimTake> TakeWithAnims(const std::string &name, const std::string &target, float scale) {
	auto take = MakeTake(name, 0, 2000000000);
	auto anim = std::make_shared<qn::Anim>();
	anim->target = target;
	// The scale makes takes distinguishable: 3 gives the keys 3 and 6, and -1 gives -1 and -2. The
	// last coordinate of the second position key carries it as well, so mixed-up takes would
	// change the bytes.
	anim->tracks.push_back(MakeTrack<qn::AnimTrackT<float, float>, float>(
		"Light.DiffuseIntensity", {{0, 1.f * scale}, {1000000000, 2.f * scale}}));
	anim->tracks.push_back(MakeTrack<qn::AnimTrackT<qn::Vector3, qn::Vector3>, qn::Vector3>(
		"Transform.Position", {{0, qn::Vector3(1.f, 2.f, 3.f)}, {2000000000, qn::Vector3(4.f, 5.f, scale)}}));
	take->anims.push_back(anim);
	return take;
}

} // namespace

// Every registered component kind with values away from its defaults, parent links, a skinned
// object, a decorator and two takes: saved, loaded into an empty scene and saved again, the two
// documents are the same bytes.
TEST_P(SceneDocument, ASceneOfEveryComponentKindComesBackTheSame) {
	const auto source = NewScene();
	qn::Type *component_type = environment.registry.FindType("Component");
	std::vector<std::string> kinds;
	std::shared_ptr<qn::Node> first, previous; // the first and the last node with a transform
	for (const auto &info : environment.components.GetEntries()) {
		auto component = environment.Create(info->name);
		ASSERT_TRUE(component) << info->name;
		qn::Type *type = environment.registry.FindType(info->name);
		ASSERT_TRUE(type) << info->name;
		kinds.push_back(info->name);
		// The field setters take an untyped pointer to the object's own type, while the component
		// is held as a Component. DownCast makes the conversion that a plain void pointer can't.
		MoveAwayFromDefaults(*type, type->DownCast(component.get(), component_type));
		// Kinds whose mask lacks this bit don't go on a node. They are added to the scene itself
		// and get no transform and no place in the hierarchy.
		if (!(info->attach_mask & 2)) {
			source->AddSceneComponent(component);
			continue;
		}
		auto node = std::make_shared<qn::Node>("node of " + info->name);
		// The node for the "Transform" kind gets the component under test as its transform. Adding
		// another one first would give it two.
		if (info->name != "Transform")
			node->AddComponent(std::make_shared<qn::Transform>(qn::Vector3(1.f, 2.f, 3.f), qn::Vector3(0.1f, 0.2f, 0.3f),
				qn::Vector3(2.f, 2.f, 2.f)));
		node->AddComponent(component);
		if (auto decorator = std::dynamic_pointer_cast<qn::Decorator>(component)) {
			decorator->AddInstance(qn::Matrix4::Identity);
			// A fixed name also keeps the two documents alike, since the path is written into
			// them.
			decorator->data_path = "side.dec"; // the side file the fuzz target holds
		}
		// Each node hangs under the one before it, so the hierarchy is a single chain as deep as
		// there are such kinds and not a flat list.
		if (previous && node->GetTransform())
			node->GetTransform()->SetParent(previous);
		source->AddNode(node);
		if (node->GetTransform()) {
			previous = node;
			first = first ? first : node;
		}
	}
	// Slot 1 is empty but the last slot is filled. An empty last slot wouldn't be written, and the
	// skeleton would come back shorter.
	auto skinned = SkinnedNode(3, {{0, previous}, {2, first}});
	source->AddNode(skinned);
	source->GetTakes().push_back(TakeWithAnims("first", "skinned", 3.f));
	source->GetTakes().push_back(TakeWithAnims("second", "node of Light", -1.f));
	qn_test::CommitScene(*source);

	const std::string path = PathOf("everything");
	ASSERT_TRUE(Save(*source, path));
	const std::string written = FileBytes(path);
	LeaveSeed("every_kind", path);
	for (const std::string &kind : kinds)
		EXPECT_NE(written.find(kind), std::string::npos) << kind;

	const auto scene = NewScene();
	ASSERT_TRUE(Load(*scene, path));
	EXPECT_EQ(scene->GetNodes().size(), source->GetNodes().size());
	EXPECT_EQ(scene->GetSceneComponents().size(), source->GetSceneComponents().size());
	ASSERT_EQ(scene->GetTakes().size(), 2u);
	ASSERT_EQ(scene->GetTakes()[1]->anims.size(), 1u);
	EXPECT_EQ(scene->GetTakes()[1]->anims[0]->target, "node of Light");
	ASSERT_EQ(scene->GetTakes()[1]->anims[0]->tracks.size(), 2u);
	const std::string again = PathOf("everything_again");
	// Equal bytes need equal uids too. No node was removed from the source, so its uids already
	// run from 1 in the order of the nodes, just as loading hands them out.
	ASSERT_TRUE(Save(*scene, again));
	EXPECT_EQ(FileBytes(again), written);
}

// Takes written before the nodes, with a foreign scope among their anims and keys a writer never
// makes: every scope the take reader enters is left, so the nodes after still load.
TEST_P(SceneDocument, TakesBeforeTheNodesLeaveTheReaderWhereTheNextScopeBegins) {
	const std::string path = PathOf("takes_first");
	PutDocument(path, [](qn::DocumentWriter &w) {
		// Either part of a key can be left out, which makes the incomplete keys used below. The
		// value sits in a scope of its own under "v", while the time is a plain field.
		const auto key = [&w](std::optional<int32_t> t, std::optional<float> v) {
			InScope(w, "Kf", [&] {
				if (t)
					w.WriteInt("t", *t);
				if (v)
					InScope(w, "v", [&] { w.WriteFloat("x", *v); });
			});
		};
		InScope(w, "Scene", [&] {
			InScope(w, "Takes", [&] {
				InScope(w, "Take", [&] {
					w.WriteString("Name", "broken keys");
					w.WriteInt("End", 1000);
					InScope(w, "Animations", [&] {
						// The foreign scope has another one nested in it, so skipping it means
						// passing over everything inside. It must not count as an anim, hence the
						// two anims expected below.
						InScope(w, "Foreign", [&] { InScope(w, "Deeper", [] {}); });
						InScope(w, "Animation", [&] {
							w.WriteString("Target", "lamp");
							InScope(w, "Tracks", [&] {
								InScope(w, "Track", [&] {
									w.WriteString("StorageType", "Float");
									w.WriteString("OutputType", "Float");
									w.WriteString("Target", "Light.DiffuseIntensity");
									InScope(w, "Kfs", [&] {
										key(std::nullopt, 1.f); // no time: skipped
										key(0, 2.f);
										key(500, std::nullopt); // no value: the list breaks off
										key(900, 5.f);
									});
								});
							});
						});
						// This anim follows the broken track. It is read only if the reader has
						// left the key, the key list, the track and the first anim, even though
						// the list broke off early.
						InScope(w, "Animation", [&] { w.WriteString("Target", "other"); });
					});
				});
				InScope(w, "Take", [&] { w.WriteString("Name", "second"); });
			});
			InScope(w, "Nodes", [&] {
				WriteNodeScope(w, 1, "lamp", [&] { InScope(w, "Components", [&] { InScope(w, "Light", [] {}); }); });
			});
		});
	});
	LeaveSeed("takes_first", path);
	const auto scene = NewScene();
	ASSERT_TRUE(Load(*scene, path));
	EXPECT_EQ(NamesOf(scene->GetNodes()), (std::vector<std::string>{"lamp"}));
	ASSERT_EQ(scene->GetTakes().size(), 2u);
	const auto &take = *scene->GetTakes()[0];
	EXPECT_EQ(take.name, "broken keys");
	EXPECT_EQ(take.end, 1000000000);
	ASSERT_EQ(take.anims.size(), 2u);
	EXPECT_EQ(take.anims[0]->target, "lamp");
	ASSERT_EQ(take.anims[0]->tracks.size(), 1u);
	// Of the four keys only the one at time 0 is left. The first had no time, and the third ended
	// the list before the key at 900 was reached.
	EXPECT_EQ(take.anims[0]->tracks[0]->GetKeyCount(), 1);
	EXPECT_EQ(take.anims[1]->target, "other");
	EXPECT_EQ(scene->GetTakes()[1]->name, "second");
	EXPECT_FALSE(scene->IsLoading());
}

namespace {

// A track of a kind documents do not hold: writing it fails.
class UnwritableTrack : public qn::AnimTrack {
public:
	// Documents store both types of a track by name. With no type to return here there is no name
	// to write, so the track can't be put into a document.
	qn::Type *GetStorageType() const override { return nullptr; }
	qn::Type *GetOutputType() const override { return nullptr; }
	int64_t GetDuration() const override { return 0; }
	int GetKeyCount() const override { return 0; }
	bool GetTimeRange(int64_t &, int64_t &) const override { return false; }
	bool Evaluate(int64_t, void *) const override { return false; }
};

} // namespace

TEST_P(SceneDocument, ATakeThatCannotBeWrittenFailsTheSave) {
	const auto scene = NewScene();
	scene->AddNode(NodeWithTransform("n"));
	auto take = MakeTake("bad", 0, 0);
	take->anims.push_back(std::make_shared<qn::Anim>());
	// The node and the take's own fields can be written. Only this track deep inside can't, so its
	// failure has to be passed up through the anim and the take to the save.
	take->anims[0]->tracks.push_back(std::make_shared<UnwritableTrack>());
	scene->GetTakes().push_back(take);
	qn_test::CommitScene(*scene);
	const std::string path = PathOf("unwritable");
	std::string log;
	log = qn_test::capture_log([&] { EXPECT_FALSE(Save(*scene, path)); });
	EXPECT_NE(log.find("Saving scene " + path), std::string::npos) << log;
	EXPECT_EQ(log.find("save OK"), std::string::npos) << log;
	// The failed save leaves no file at the path, so a half-written document can't be mistaken for
	// a complete one.
	EXPECT_FALSE(Exists(path));
}

// Handlers of the scene's document signals add scopes of their own at the top of the root.
TEST_P(SceneDocument, SignalHandlersWriteAndReadScopesOfTheirOwn) {
	const auto source = NewScene();
	source->AddNode(NodeWithTransform("n"));
	qn_test::CommitScene(*source);
	// The handler leaves the scope it enters. Otherwise whatever is written after it would end up
	// inside "Editor".
	source->serialization_signal.Connect([](qn::DocumentWriter &writer, qn::SerializationContext *, qn::Scene &) {
		writer.EnterScope("Editor");
		writer.WriteInt("Grid", 16);
		writer.ExitScope();
	});
	const std::string path = PathOf("signals");
	ASSERT_TRUE(Save(*source, path));

	const auto scene = NewScene();
	int32_t grid = 0;
	scene->deserialization_signal.Connect([&grid](qn::DocumentReader &reader, qn::DeserializationContext *context, qn::Scene &) {
		EXPECT_EQ(context->GetName(), "SceneDeserializationContext");
		// The scope is left only if it was entered, because a document may lack it. An unmatched
		// exit would move the reader out of the root before the rest is read.
		if (reader.EnterScope("Editor")) {
			reader.ReadInt("Grid", grid);
			reader.ExitScope();
		}
	});
	ASSERT_TRUE(Load(*scene, path));
	EXPECT_EQ(grid, 16);
	EXPECT_EQ(NamesOf(scene->GetNodes()), (std::vector<std::string>{"n"}));
}

TEST_P(SceneDocument, ANodeReferenceReadsOnlyWithASceneContext) {
	auto writer = qn_test::make_writer(GetParam().format);
	qn::Type *reference = environment.registry.FindType("std::shared_ptr<Node>");
	ASSERT_TRUE(reference);
	auto node = std::make_shared<qn::Node>("n");
	// The node isn't in any scene, so nothing gives it a uid. One is set by hand, and it is all
	// that the reference writes about the node.
	node->SetUid(9);
	std::shared_ptr<qn::Node> value = node;
	writer->EnterScope("Holder");
	// Writing a reference needs no context, since the node carries its uid. Reading does need one,
	// because only a scene context has the table that turns a uid into a node.
	EXPECT_TRUE(qn::Serialize(*writer, &value, reference, nullptr, "Other"));
	writer->ExitScope();
	auto reader = qn_test::reopen(GetParam().format, *writer);
	ASSERT_TRUE(reader && reader->EnterScope("Holder"));

	std::shared_ptr<qn::Node> read;
	qn::DeserializationContext plain;
	// The call is refused because of the kind of context, although the field is present and
	// readable.
	EXPECT_FALSE(qn::Deserialize(*reader, &read, reference, &plain, "Other"));
	qn::SceneDeserializationContext context(nullptr, 0);
	EXPECT_TRUE(qn::Deserialize(*reader, &read, reference, &context, "Other")); // uid 9 unknown: left alone
	EXPECT_FALSE(read);
	auto found = std::make_shared<qn::Node>("found");
	// The table maps 9 to a node other than the one written, which shows that the result comes
	// from the table. The same field can be read again because it is looked up by name.
	context.uid_table[9] = found;
	EXPECT_TRUE(qn::Deserialize(*reader, &read, reference, &context, "Other"));
	EXPECT_EQ(read, found);
	// A missing field is a failure, unlike the unknown uid above, which counts as read and leaves
	// the value as it was.
	EXPECT_FALSE(qn::Deserialize(*reader, &read, reference, &context, "Missing"));
}
