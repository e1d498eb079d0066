// Script components inside scene documents: the parameters saved are the running script's
// values, and a scene loaded back hands them to its script engine in the components' lists.

#include "reflection/math_types.h"
#include "scene/components/script.h"
#include "scene/documents/scene_serializer.h"
#include "tests/support/scene_document_fixture.h"
#include "tests/support/test_script_engine.h"

#include <gtest/gtest.h>

namespace {

// Runs once per entry of qn_test::kDocumentForms, so saving and loading must agree in each
// document form.
class ScriptSceneDocument : public ::testing::TestWithParam<qn_test::Form>, public qn_test::SceneDocumentFixture {
protected:
	// The extension comes from the form's format alone, so two forms sharing a format would also
	// share the path.
	std::string PathOf(const std::string &name) const {
		return "scenes/" + name + qn_test::DocumentExtension(GetParam().format);
	}
};

TEST_P(ScriptSceneDocument, ParametersSavedAreTheLiveValuesAndLoadBack) {
	const auto source = NewScene();
	auto engine = std::make_shared<qn_test::TestScriptSystem>();
	source->AddSystem(engine);
	auto on_node = std::make_shared<qn::LogicScript>("logic/walk.lua");
	on_node->SetRunOnMasterVM(false);
	auto on_scene = std::make_shared<qn::RenderScript>("render/sky.lua");
	// The list type is spelled out because the two pointers have different types, and a bare
	// braced list could not deduce a common one.
	for (const auto &script : std::initializer_list<std::shared_ptr<qn::Script>>{on_node, on_scene}) {
		// Values start empty here, so a value found after loading can only have come from the
		// engine.
		script->parameters.params.push_back(std::make_shared<qn::ScriptParam>(qn::ScriptParam{"speed", "Float", {}}));
		script->parameters.params.push_back(std::make_shared<qn::ScriptParam>(qn::ScriptParam{"tint", "Vector3", {}}));
		// The engine is never given a value for this one, and the size check at the end expects it
		// to be left out of the document.
		script->parameters.params.push_back(std::make_shared<qn::ScriptParam>(qn::ScriptParam{"unset", "Int", {}}));
	}
	source->AddNode(qn_test::MakeNode("walker", {on_node}));
	source->AddSceneComponent(on_scene);
	qn_test::CommitScene(*source);
	ASSERT_EQ(engine->scripts.size(), 2u);
	// The two scripts get different numbers, 2.5 against 7, so swapping their values would fail
	// the comparison.
	engine->Load(*on_node, {{"speed", qn::MakeTypeValue(2.5f)}, {"tint", qn::MakeTypeValue(qn::Vector3{1.f, 0.f, 0.f})}});
	engine->Load(*on_scene, {{"speed", qn::MakeTypeValue(7.f)}, {"tint", qn::MakeTypeValue(qn::Vector3{0.f, 0.f, 1.f})}});

	const std::string path = PathOf("scripted");
	ASSERT_TRUE(Save(*source, path));
	EXPECT_EQ(engine->vm->unlocked_operations, 0);

	// Read back without a script engine: the lists hold what was saved.
	const auto copy = NewScene();
	std::vector<std::shared_ptr<qn::Node>> read;
	ASSERT_TRUE(Load(*copy, path, &read));
	ASSERT_EQ(read.size(), 1u);
	// The cast gives null for any other component type, hence the assertions before either pointer
	// is used.
	const auto logic = std::dynamic_pointer_cast<qn::LogicScript>(read[0]->GetComponent("Script"));
	const auto render = copy->GetSceneComponent<qn::RenderScript>();
	ASSERT_TRUE(logic);
	ASSERT_TRUE(render);
	EXPECT_EQ(logic->GetPath(), "logic/walk.lua");
	EXPECT_FALSE(logic->GetRunOnMasterVM());
	EXPECT_EQ(render->GetPath(), "render/sky.lua");
	const struct {
		std::shared_ptr<qn::Script> script;
		float speed;
		qn::Vector3 tint;
	} expected[] = {{logic, 2.5f, {1.f, 0.f, 0.f}}, {render, 7.f, {0.f, 0.f, 1.f}}};
	for (const auto &e : expected) {
		const auto &params = e.script->parameters.params;
		// Three parameters were declared and two had values. This must be an assertion, as the
		// lines below index both entries.
		ASSERT_EQ(params.size(), 2u) << e.script->GetPath();
		EXPECT_EQ(params[0]->name, "speed");
		EXPECT_EQ(params[0]->type, "Float");
		// Exact comparison works because 2.5 and 7 have exact binary representations.
		EXPECT_EQ(*params[0]->value.Get<float>(), e.speed);
		EXPECT_EQ(params[1]->name, "tint");
		EXPECT_EQ(*params[1]->value.Get<qn::Vector3>(), e.tint);
	}
}

// The form's name becomes the test suffix, so names must be unique and valid for GoogleTest.
INSTANTIATE_TEST_SUITE_P(Forms, ScriptSceneDocument, ::testing::ValuesIn(qn_test::kDocumentForms),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
