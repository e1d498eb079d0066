#pragma once

// Scenes saved and loaded as documents in a memory file system: the scene document environment
// (every scene type and component kind, the serializers, a memory file system), the task system
// (inline unless workers are asked for), scenes with the core systems, and documents written by
// hand through a writer of each form. For the scene document and instance tests, and for
// whoever needs a take read from a document.

#include "files/file_system.h"
#include "reflection/document.h"
#include "scene/documents/scene_serializer.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_document_environment.h"
#include "tests/support/scene_fixture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn_test {

// The extension that makes the file system and the document factory pick the form.
inline std::string DocumentExtension(qn::DocumentFormat format) {
	switch (format) {
	case qn::DocumentFormatBinary: return ".bin";
	case qn::DocumentFormatJSON: return ".json";
	case qn::DocumentFormatXML: return ".xml";
	default: return "";
	}
}

class SceneDocumentFixture {
public:
	// The task system inline, or with that many workers started.
	explicit SceneDocumentFixture(uint32_t workers = 0) : tasks(workers) {}
	// Clears every scene it made, so that nodes read by instances let go of one another.
	~SceneDocumentFixture() {
		for (const auto &scene : scenes)
			scene->ClearNow();
	}

	// A scene with the core systems, cleared when the fixture ends.
	std::shared_ptr<qn::Scene> NewScene() {
		scenes.push_back(qn::NewScene(nullptr));
		return scenes.back();
	}

	// Saves the scene; its side files go beside the document.
	bool Save(qn::Scene &scene, const std::string &path) { return qn::SaveScene(scene, path, nullptr); }
	// Loads the document into the scene and commits it; the nodes read go to `nodes` when given.
	bool Load(qn::Scene &scene, const std::string &path, std::vector<std::shared_ptr<qn::Node>> *nodes = nullptr) {
		const bool loaded = qn::LoadScene(scene, path, nullptr, nodes);
		CommitScene(scene);
		return loaded;
	}

	// The bytes of a file of the memory file system; empty when there is none.
	std::string FileBytes(const std::string &path) {
		std::vector<char> bytes;
		if (!environment.files.FileToData(path, bytes))
			return {};
		return std::string(bytes.begin(), bytes.end());
	}
	void PutFile(const std::string &path, const std::string &bytes) {
		environment.files.DataToFile(path, std::vector<char>(bytes.begin(), bytes.end()));
	}
	bool Exists(const std::string &path) { return !FileBytes(path).empty(); }

	// A document of the form written by `fill` through a plain writer, stored at `path`.
	void PutDocument(const std::string &path, qn::DocumentFormat format,
		const std::function<void(qn::DocumentWriter &)> &fill) {
		auto writer = make_writer(format);
		fill(*writer);
		PutFile(path, to_bytes(*writer));
	}

	SceneDocumentEnvironment environment;
	ScopedTasks tasks;
	std::vector<std::shared_ptr<qn::Scene>> scenes;
};

// Writes `body` inside a scope of that name.
template <typename Body> void InScope(qn::DocumentWriter &writer, const std::string &name, Body body) {
	writer.EnterScope(name);
	body();
	writer.ExitScope();
}

// A "Node" scope with a uid and a name, and whatever `body` writes inside it.
template <typename Body>
void WriteNodeScope(qn::DocumentWriter &writer, uint32_t uid, const std::string &name, Body body) {
	InScope(writer, "Node", [&] {
		writer.WriteUnsigned("Uid", uid);
		writer.WriteString("Name", name);
		body();
	});
}
inline void WriteNodeScope(qn::DocumentWriter &writer, uint32_t uid, const std::string &name) {
	WriteNodeScope(writer, uid, name, [] {});
}

} // namespace qn_test
