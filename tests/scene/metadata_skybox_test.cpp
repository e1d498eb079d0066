/*
 * Checks two small scene components, one holding a text and one holding a shader and two texture
 * layers. The tests cover their registered types, when their setters take effect, how the text is
 * written to documents, and that a skybox leaves the recorded drawing unchanged. Whether a setter
 * acts at once depends on the commit queue, which a component gets from being added to the scene
 * itself and not from sitting on a node. The type lookups need a ScopedSceneTypes alive for the
 * whole test.
 */
#include "engine/renderer/renderer.h"
#include "engine/renderer/texture.h"
#include "reflection/serialization.h"
#include "scene/components/camera.h"
#include "scene/components/metadata.h"
#include "scene/components/skybox.h"
#include "scene/components/transform.h"
#include "scene/graph/component_registry.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/scene/renderable_system_fixture.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_fixture.h"
#include "tests/support/scene_types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace qn_test;

namespace {

// A text document of the component, written through its registered type.
std::string Written(const void *component, const std::string &type_name) {
	// The component arrives as an untyped pointer, so type_name must name its real type: the
	// fields are read through that type. JSON lets a caller search the result for a quoted
	// property name.
	auto writer = make_writer(qn::DocumentFormatJSON);
	// EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
	// function that returns a string.
	EXPECT_TRUE(qn::Serialize(*writer, component, qn::g_type_registry->FindType(type_name)));
	return to_bytes(*writer);
}

// A texture that is only held and compared.
class LayerTexture : public qn::Texture {
public:
	LayerTexture() : qn::Texture("sky layer") {}
	// There is no image behind this texture, so size, depth and handle all answer 0. The tests
	// compare only its pointer.
	uint16_t GetWidth() const override { return 0; }
	uint16_t GetHeight() const override { return 0; }
	uint8_t GetBitsPerPixel() const override { return 0; }
	uintptr_t GetNativeHandle() const override { return 0; }
};

} // namespace

TEST(MetadataSkybox, BothComponentsKnowTheirTypeAndAspect) {
	ScopedSceneTypes types;
	const qn::Metadata metadata;
	const qn::Skybox skybox;
	EXPECT_EQ(metadata.type, types.registry.FindType("Metadata"));
	EXPECT_EQ(skybox.type, types.registry.FindType("Skybox"));
	EXPECT_EQ(metadata.GetAspect(), "Metadata");
	EXPECT_EQ(skybox.GetAspect(), "Skybox");
	EXPECT_TRUE(metadata.GetData().empty());
	EXPECT_FALSE(skybox.GetShader() || skybox.GetLayerA() || skybox.GetLayerB());
}

// A component on a node that no system adopts has no commit queue: its setters act at once,
// in a scene or not. On the scene itself it takes the scene's queue and waits for the commit.
TEST(MetadataSkybox, NodeLevelOnesChangeAtOnceAndSceneLevelOnesAtTheCommit) {
	ScopedSceneTypes types;
	ScopedTasks tasks;
	const auto scene = std::make_shared<qn::Scene>();
	const auto node = std::make_shared<qn::Node>("tagged");
	const auto node_metadata = std::make_shared<qn::Metadata>();
	const auto node_sky = std::make_shared<qn::Skybox>();
	node->AddComponent(node_metadata);
	node->AddComponent(node_sky);
	scene->AddNode(node);
	const auto scene_metadata = std::make_shared<qn::Metadata>();
	const auto scene_sky = std::make_shared<qn::Skybox>();
	scene->AddSceneComponent(scene_metadata);
	scene->AddSceneComponent(scene_sky);
	CommitScene(*scene);
	// Both components now belong to the scene, so the difference in timing below comes from the
	// level they were added at, not from membership.
	ASSERT_EQ(node_metadata->GetScene(), scene);
	ASSERT_EQ(scene_metadata->GetScene(), scene);

	const std::shared_ptr<qn::Texture> layer = std::make_shared<LayerTexture>();
	node_metadata->SetData("spawn point");
	node_sky->SetLayerA(layer);
	EXPECT_EQ(node_metadata->GetData(), "spawn point");
	EXPECT_EQ(node_sky->GetLayerA(), layer);

	scene_metadata->SetData("level 3");
	scene_sky->SetLayerB(layer);
	// The getters answer the stored values, not the queued ones, until the next commit.
	EXPECT_EQ(scene_metadata->GetData(), "");
	EXPECT_EQ(scene_sky->GetLayerB(), nullptr);
	CommitScene(*scene);
	EXPECT_EQ(scene_metadata->GetData(), "level 3");
	EXPECT_EQ(scene_sky->GetLayerB(), layer);
}

TEST(MetadataSkybox, EmptyMetadataIsWrittenWithoutItsText) {
	ScopedSceneTypes types;
	qn::Metadata metadata;
	// The quotes are part of the search, so only a whole JSON name matches.
	EXPECT_EQ(Written(&metadata, "Metadata").find("\"Data\""), std::string::npos) << Written(&metadata, "Metadata");

	// The inner quotes would end a JSON string early if written as they are, so this text also
	// tests the escaping.
	metadata.SetData("a \"quoted\" line");
	for (const Form &form : kDocumentForms) {
		auto writer = make_writer(form.format);
		ASSERT_TRUE(qn::Serialize(*writer, &metadata, types.registry.FindType("Metadata")));
		auto reader = reopen(form.format, *writer);
		ASSERT_TRUE(reader) << form.name;
		// A new object starts with empty text, so what it holds afterwards came from the document.
		qn::Metadata read;
		EXPECT_TRUE(qn::Deserialize(*reader, &read, types.registry.FindType("Metadata"))) << form.name;
		EXPECT_EQ(read.GetData(), "a \"quoted\" line") << form.name;
	}
}

// Only code makes a skybox: the registry has no kind for it. One added to a scene keeps what it
// was given, and the frame draws exactly what it draws without it.
TEST(MetadataSkybox, ASkyboxMadeInCodeIsKeptAndNeverDrawn) {
	DrawingEnvironment draw;
	ScopedSceneTypes types;
	qn::ComponentRegistry registry;
	qn::RegisterCoreComponentFactories(&registry);
	EXPECT_FALSE(registry.Create("Skybox"));
	// Shows that the registry was filled, so the missing skybox above is not just the result of an
	// empty registry.
	EXPECT_TRUE(registry.Create("Metadata"));

	const auto scene = qn::NewScene(draw.render_system);
	const auto camera = std::make_shared<qn::Node>("camera");
	camera->AddComponent(std::make_shared<qn::Transform>());
	camera->AddComponent(std::make_shared<qn::Camera>());
	scene->AddNode(camera);
	scene->SetCurrentCamera(camera);
	CommitScene(*scene);
	const auto frame_calls = [&] {
		// Clearing first limits the returned list to the calls of this one frame.
		draw.renderer->ClearCalls();
		scene->UpdateAndCommitWaitAll(0);
		return draw.renderer->GetCallNames();
	};
	// The result is dropped, so calls made only in a first frame stay out of the baseline.
	frame_calls();
	const std::vector<std::string> without = frame_calls();

	const auto sky = std::make_shared<qn::Skybox>();
	const auto shader = draw.renderer->NewShader("sky");
	const auto a = draw.renderer->NewTexture("a"), b = draw.renderer->NewTexture("b");
	// The skybox is not in the scene yet, so these setters store at once.
	sky->SetShader(shader);
	sky->SetLayerA(a);
	sky->SetLayerB(b);
	// With no renderable, the skybox offers the frame nothing to draw.
	EXPECT_EQ(sky->GetRenderable(), nullptr);
	scene->AddSceneComponent(sky);
	CommitScene(*scene);
	// Again one frame is dropped, so both compared lists come from a frame that follows another
	// with the same scene.
	frame_calls();
	EXPECT_EQ(frame_calls(), without);
	EXPECT_EQ(sky->GetShader(), shader);
	EXPECT_EQ(sky->GetLayerA(), a);
	EXPECT_EQ(sky->GetLayerB(), b);
	EXPECT_EQ(sky->GetScene(), scene);
}
