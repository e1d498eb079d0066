/*
 * Checks how the scene graph's types are declared to reflection: which fields reach a document,
 * when a field set by name takes effect, and what the registry holds for each type. The fixture
 * fills its own registry and passes it, with the global registry pointer, to a scoped swap. The
 * parameterised tests write an object, look at the raw entries through the reader, then
 * deserialize into a fresh object. The remaining tests need no document and work on live objects
 * and type records.
 */
#include "reflection/serialization.h"
#include "reflection/type.h"
#include "reflection/type_field.h"
#include "scene/documents/scene_type_names.h"
#include "scene/graph/component.h"
#include "scene/graph/mouse_event.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/graph/scene_overlay.h"
#include "tests/support/document_round_trip.h"
#include "tests/support/scene_types.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using qn_test::Form;

class GraphDeclarations : public ::testing::TestWithParam<Form> {
protected:
	// Members are initialised before this body runs, so the swap is already in place when the
	// types are registered.
	GraphDeclarations() { qn_test::RegisterSceneTypes(registry); }

	qn::Type *type(const std::string &name) { return registry.FindType(name); }

	// Writes the object inside a scope "Object" and hands back a reader standing in it.
	template <typename T> std::unique_ptr<qn::DocumentReader> write(const T &object) {
		// GetParam() exists only in TEST_P bodies, so tests in the GraphFields suite cannot call
		// this helper.
		auto reader = qn_test::round_trip(GetParam().format, [&](qn::DocumentWriter &writer) {
			writer.EnterScope("Object");
			EXPECT_TRUE(qn::Serialize(writer, &object, registry.GetType<T>()));
			writer.ExitScope();
		});
		EXPECT_TRUE(reader && reader->EnterScope("Object"));
		return reader;
	}

	// Fields of the base are reached on the base's type, through the base part.
	static qn::Component &component_of(qn::Component &c) { return c; }

	// T comes from the static type of the argument and selects the type searched, so an overlay's
	// "Enabled" needs component_of() first, while "Is2DOverlay" takes the overlay itself.
	template <typename T> void set(T &object, const std::string &field, bool value) {
		qn::TypeField *f = registry.GetType<T>()->FindField(field);
		// A failed assertion leaves only this helper; the calling test carries on.
		ASSERT_NE(f, nullptr) << field;
		f->Set(&object, &value);
	}
	template <typename T> bool get(const T &object, const std::string &field) {
		bool value = false;
		registry.GetType<T>()->FindField(field)->Get(&object, &value);
		return value;
	}

	qn::TypeRegistry registry;
	// Must stay below registry: members are destroyed in reverse order, so the swap ends while the
	// registry still exists.
	const qn_test::ScopedGlobal<qn::TypeRegistry *> swap{qn::g_type_registry, &registry};
};

TEST_P(GraphDeclarations, ANodeWritesItsNameAlwaysAndItsFlagsOnlyWhenChanged) {
	qn::Node node;
	auto reader = write(node);
	// The placeholder tells an empty name that was read from a name that was never assigned.
	std::string name = "unset";
	EXPECT_TRUE(reader->ReadString("Name", name));
	EXPECT_EQ(name, "");
	bool flag = false;
	// ReadBool returning false here means the entry is absent, not that the flag is false.
	for (const char *field : {"Enabled", "IsStatic", "DoNotInstantiate", "UseForNavigation"})
		EXPECT_FALSE(reader->ReadBool(field, flag)) << field;

	// Two flags are changed and two left alone, so the read back covers both stored entries and
	// missing ones, which keep the fresh node's defaults.
	qn::Node changed("box");
	set(changed, "Enabled", false);
	set(changed, "UseForNavigation", true);
	reader = write(changed);
	qn::Node back;
	ASSERT_TRUE(qn::Deserialize(*reader, &back, registry.GetType<qn::Node>()));
	EXPECT_EQ(back.GetName(), "box");
	EXPECT_FALSE(back.IsEnabled());
	EXPECT_TRUE(back.IsUseForNavigation());
	EXPECT_FALSE(back.IsStatic());
	EXPECT_FALSE(back.IsDoNotInstantiate());
}

TEST_P(GraphDeclarations, AnOverlayWritesTheComponentScopeAndIs2DOverlayOnlyWhenChanged) {
	qn::SimpleGraphicSceneOverlay flat;
	auto reader = write(flat);
	bool value = true;
	EXPECT_FALSE(reader->ReadBool("Is2DOverlay", value));
	EXPECT_FALSE(reader->EnterScopePath("SceneOverlay/Component"));

	qn::SimpleGraphicSceneOverlay solid(false);
	set(component_of(solid), "ShowInEditor", false);
	reader = write(solid);
	EXPECT_TRUE(reader->ReadBool("Is2DOverlay", value));
	EXPECT_FALSE(value);
	ASSERT_TRUE(reader->EnterScopePath("SceneOverlay/Component"));
	EXPECT_TRUE(reader->ReadBool("ShowInEditor", value));
	EXPECT_FALSE(value);
	EXPECT_FALSE(reader->ReadBool("Enabled", value));
	// Two exits undo the two levels of "SceneOverlay/Component", putting the reader back in
	// "Object", where Deserialize expects to start.
	reader->ExitScope();
	reader->ExitScope();

	// A default overlay is 2D and shown in the editor, so both false results below must come from
	// the document, while Enabled has no entry and stays true.
	qn::SimpleGraphicSceneOverlay back;
	ASSERT_TRUE(qn::Deserialize(*reader, &back, registry.GetType<qn::SimpleGraphicSceneOverlay>()));
	EXPECT_FALSE(back.GetIs2DOverlay());
	EXPECT_FALSE(back.IsShownInEditor());
	EXPECT_TRUE(back.IsEnabled());
}

// Runs each TEST_P once per document form, with the form's name as test suffix; the names must be
// unique and valid in a test name.
INSTANTIATE_TEST_SUITE_P(Forms, GraphDeclarations, ::testing::ValuesIn(qn_test::kDocumentForms),
	[](const auto &info) { return std::string(info.param.name); });

class GraphFields : public GraphDeclarations {};

TEST_F(GraphFields, ComponentFlagsSetByNameWaitForACommitQueue) {
	// Without a commit queue the setter applies at once.
	auto overlay = std::make_shared<qn::SimpleGraphicSceneOverlay>();
	qn::Component &base = component_of(*overlay);
	set(base, "ShowInEditor", false);
	EXPECT_FALSE(overlay->IsShownInEditor());
	EXPECT_FALSE(get(base, "ShowInEditor"));

	const auto queue = std::make_shared<qn::call_queue_mt>();
	// From here the setters only queue their change: the three flags still read true, false, true
	// until execute() turns them into false, true, false.
	overlay->commit_queue = queue;
	set(base, "Enabled", false);
	set(base, "ShowInEditor", true);
	set(*overlay, "Is2DOverlay", false);
	EXPECT_TRUE(overlay->IsEnabled());
	EXPECT_FALSE(overlay->IsShownInEditor());
	EXPECT_TRUE(overlay->GetIs2DOverlay());
	queue->execute();
	EXPECT_FALSE(overlay->IsEnabled());
	EXPECT_TRUE(overlay->IsShownInEditor());
	EXPECT_FALSE(overlay->GetIs2DOverlay());
	EXPECT_FALSE(get(base, "Enabled"));
}

TEST_F(GraphFields, NodeEnabledSetByNameInASceneLandsAtTheCommit) {
	auto scene = std::make_shared<qn::Scene>();
	auto node = std::make_shared<qn::Node>("n");
	// The node has to join the scene before the set, since the deferral checked here depends on
	// it.
	scene->AddNode(node);
	set(*node, "Enabled", false);
	EXPECT_TRUE(get(*node, "Enabled"));
	scene->Commit();
	scene->WaitCommit(true);
	EXPECT_FALSE(get(*node, "Enabled"));
}

TEST_F(GraphFields, TypesOfTheGraphLevel) {
	// Class types: no factory; the overlay reaches "Component" through "SceneOverlay".
	for (const char *name : {"Scene", "Node", "Component", "SceneSystem", "SceneOverlay", "SimpleGraphicSceneOverlay"}) {
		SCOPED_TRACE(name);
		ASSERT_NE(type(name), nullptr);
		EXPECT_FALSE(type(name)->factory);
	}
	EXPECT_TRUE(type("SimpleGraphicSceneOverlay")->IsA(type("Component")));
	// Name plus the four flags. Counts cover a type's own fields only, so the overlay below has
	// one although it inherits two from Component.
	EXPECT_EQ(type("Node")->fields.size(), 5u);
	EXPECT_EQ(type("Component")->fields.size(), 2u);
	EXPECT_EQ(type("SimpleGraphicSceneOverlay")->fields.size(), 1u);
	// With no comparator there is no default to compare against, which fits the name being written
	// even when empty.
	EXPECT_FALSE(type("Node")->FindField("Name")->comparator);

	// Shared-pointer types under their registered and native names.
	for (const auto &[name, native] : std::initializer_list<std::pair<const char *, const char *>>{
			 {"std::shared_ptr<Scene>", "std::shared_ptr<qn::Scene>"},
			 {"std::shared_ptr<Node>", "std::shared_ptr<qn::Node>"},
			 {"std::shared_ptr<Component>", "std::shared_ptr<qn::Component>"},
			 {"std::shared_ptr<SceneSystem>", "std::shared_ptr<qn::SceneSystem>"},
			 {"sSceneOverlay", "std::shared_ptr<qn::SceneOverlay>"},
			 {"sSimpleGraphicSceneOverlay", "std::shared_ptr<qn::SimpleGraphicSceneOverlay>"}}) {
		SCOPED_TRACE(name);
		qn::Type *t = type(name);
		ASSERT_NE(t, nullptr);
		// Both names must give the same type object, not two equal ones.
		EXPECT_EQ(type(native), t);
		EXPECT_EQ(t->native_name, native);
		EXPECT_TRUE(t->factory);
		// Fatal, because the accessor of one of these types is dereferenced after the loop.
		ASSERT_TRUE(t->shared_ptr_accessor);
	}
	EXPECT_EQ(type("sSceneOverlay")->shared_ptr_accessor->GetPointeeType(), type("SceneOverlay"));

	// "MouseEvent": a value made zero.
	qn::Type *mouse = type("MouseEvent");
	ASSERT_TRUE(mouse && mouse->factory);
	EXPECT_EQ(mouse->size, int32_t(sizeof(qn::MouseEvent)));
	auto *event = static_cast<qn::MouseEvent *>(mouse->factory->New());
	// These checks are non-fatal so that the Delete below still runs and the object goes back to
	// the factory that made it.
	EXPECT_EQ(event->change, 0);
	EXPECT_EQ(event->current.x, 0.f);
	EXPECT_EQ(event->previous.buttons, 0);
	mouse->factory->Delete(event);
}

} // namespace
