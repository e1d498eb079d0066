/*
 * Fills a fresh registry through RegisterCoreComponentFactories and checks what comes out against
 * fixed expectations. The first test walks the registry's entries beside a table, so registration
 * order counts as well as content, then creates a component from each name. The second casts
 * created components to their concrete classes to read their starting values, and checks that two
 * other names create nothing.
 */
#include "scene/components/camera.h"
#include "scene/components/light.h"
#include "scene/components/script.h"
#include "scene/components/transform.h"
#include "scene/graph/component_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(CoreComponents, TheTwelveKindsInOrderWithTheirCategoriesMasksFlagsAndRequirements) {
	qn::ComponentRegistry registry;
	qn::RegisterCoreComponentFactories(&registry);
	// Kind keeps its requirements by reference, so these two lists are shared by the rows and must
	// outlive the table.
	const std::vector<std::string> transform{"Transform"}, none;
	const struct Kind {
		const char *name;
		const char *category;
		int32_t mask;
		bool flag;
		const std::vector<std::string> &required;
	} kinds[] = {
		{"Environment", "Environment", 1, false, none},
		{"Transform", "Transform", 2, false, none},
		{"Light", "Light", 2, false, transform},
		{"Camera", "Camera", 2, false, transform},
		{"Object", "Renderable", 2, true, transform},
		{"Terrain", "Renderable", 2, true, transform},
		{"Decorator", "Renderable", 2, true, transform},
		{"Instance", "Instance", 2, true, transform},
		{"LogicScript", "LogicScript", 3, true, none},
		{"RenderScript", "RenderScript", 3, true, none},
		{"Navigation", "Navigation", 3, false, none},
		{"Metadata", "Metadata", 3, true, none},
	};
	const auto entries = registry.GetEntries();
	// Fatal on purpose: the loop indexes kinds by entry number, so a thirteenth entry would read
	// past the table.
	ASSERT_EQ(entries.size(), std::size(kinds));
	for (size_t i = 0; i < entries.size(); ++i) {
		const Kind &k = kinds[i];
		SCOPED_TRACE(k.name);
		const qn::ComponentInfo &info = *entries[i];
		EXPECT_EQ(info.name, k.name);
		EXPECT_EQ(info.category, k.category);
		EXPECT_EQ(info.attach_mask, k.mask);
		EXPECT_EQ(info.flag, k.flag);
		EXPECT_EQ(info.required, k.required);

		// A new, unattached component of its own class, whose component part is the object's
		// start and which hands out its owning pointer.
		const std::shared_ptr<qn::Component> a = registry.Create(k.name);
		ASSERT_TRUE(a);
		EXPECT_EQ(a->GetTypeName(), k.name);
		EXPECT_EQ(a->GetSharedPtr(), a);
		// dynamic_cast to void pointer yields the address of the most derived object, so a base
		// laid out before Component would make the two differ.
		EXPECT_EQ(static_cast<void *>(a.get()), dynamic_cast<void *>(a.get()));
		EXPECT_FALSE(a->commit_queue);
		EXPECT_FALSE(a->GetNode());
		EXPECT_FALSE(a->GetSystem());
		// The first component is still held here, so its address cannot be reused by the second.
		EXPECT_NE(registry.Create(k.name), a) << "each call makes a new one";
	}
}

TEST(CoreComponents, FactoriesGiveTheConstructedValues) {
	qn::ComponentRegistry registry;
	qn::RegisterCoreComponentFactories(&registry);
	// The cast gives null both when nothing was created and when the class is wrong, so the one
	// assert covers both.
	const auto camera = std::dynamic_pointer_cast<qn::Camera>(registry.Create("Camera"));
	ASSERT_TRUE(camera);
	EXPECT_FLOAT_EQ(camera->GetZNear(), 0.1f);
	EXPECT_FLOAT_EQ(camera->GetZFar(), 50000.f);
	const auto light = std::dynamic_pointer_cast<qn::Light>(registry.Create("Light"));
	ASSERT_TRUE(light);
	EXPECT_FLOAT_EQ(light->shadow_range, 0.f);
	const auto script = std::dynamic_pointer_cast<qn::LogicScript>(registry.Create("LogicScript"));
	ASSERT_TRUE(script);
	EXPECT_TRUE(script->GetPath().empty());
	// Not kinds of their own: made only by their owners.
	EXPECT_FALSE(registry.Create("Skybox"));
	EXPECT_FALSE(registry.Create("Target"));
}

} // namespace
