// Arbitrary bytes read as a scene document (the first byte picks binary, JSON or XML): loaded
// with LoadScene from a memory file system that also holds a decorator side file ("side.dec"
// beside the document), into a scene with the core systems, committed and saved back; then the
// same document instantiated into another scene through an Instance component. The instance
// systems read nested instances one level deep only: with the engine's limit of 4, a document
// holding k instances of itself is read k^4 times, which no fuzz run can wait for.

#include "foundation/log.h"
#include "scene/components/decorator.h"
#include "scene/components/instance.h"
#include "scene/components/instance_system.h"
#include "scene/components/object.h"
#include "scene/components/transform.h"
#include "scene/documents/scene_serializer.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/physics/joint.h"
#include "tests/support/scene_document_environment.h"
#include "tests/support/scene_fixture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

const char *const kExtensions[] = {".bin", ".json", ".xml"};
const char *const kSideFile = "scenes/side.dec";

struct Environment {
	Environment() {
		qn::set_log_level(0);
		// A few scattered copies for a decorator that names the side file.
		qn::Decorator decorator;
		for (int i = 0; i < 3; ++i)
			decorator.AddInstance(qn::Matrix4::Identity);
		decorator.SaveData(kSideFile);
	}

	// Every file but the side file goes after each input: saves name new side files.
	void RemoveWrittenFiles() {
		for (const std::string &name : documents.memory->GetFileNames())
			if (name != kSideFile)
				documents.memory->Delete(name);
	}

	qn_test::SceneDocumentEnvironment documents;
	qn_test::ScopedTasks tasks;
};

Environment &Shared() {
	static Environment environment;
	return environment;
}

std::shared_ptr<qn::Scene> NewScene() {
	auto scene = qn::NewScene(nullptr);
	if (const auto instances = scene->GetSystem<qn::InstanceSystem>())
		instances->max_depth = 1;
	return scene;
}

// A document can make nodes hold themselves through the strong node links components keep (a
// node that is its own bone, two joints naming each other's node): such nodes outlive their
// scene. The links are cut before each scene goes, so that the leak check reports only what the
// reader itself loses.
void CutNodeLinks(qn::Scene &scene) {
	for (const auto &node : scene.GetNodes())
		for (const auto &component : node->GetComponents()) {
			if (auto *object = dynamic_cast<qn::Object *>(component.get()))
				object->ClearSkeleton();
			if (auto *joint = dynamic_cast<qn::Joint *>(component.get()))
				joint->SetOtherBody(nullptr);
		}
}

void Finish(qn::Scene &scene) {
	CutNodeLinks(scene);
	scene.ClearNow();
}

void Settle(qn::Scene &scene) {
	for (int i = 0; i < 3; ++i) {
		scene.Commit();
		scene.WaitCommit(true);
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static Environment &environment = Shared();
	if (size < 1 || size > (1u << 16))
		return 0;
	const std::string extension = kExtensions[data[0] % 3];
	const std::string input = "scenes/input" + extension;
	environment.documents.files.DataToFile(input, reinterpret_cast<const char *>(data + 1), int32_t(size - 1));

	{
		const auto scene = NewScene();
		if (qn::LoadScene(*scene, input, nullptr)) {
			Settle(*scene);
			qn::SaveScene(*scene, "scenes/output" + extension, nullptr);
		}
		Settle(*scene);
		Finish(*scene);
	}
	{
		const auto scene = NewScene();
		auto node = std::make_shared<qn::Node>("holder");
		node->AddComponent(std::make_shared<qn::Transform>());
		auto instance = std::make_shared<qn::Instance>();
		instance->SetPath(input);
		node->AddComponent(instance);
		scene->AddNode(node);
		Settle(*scene);
		Finish(*scene);
	}
	environment.RemoveWrittenFiles();
	return 0;
}
