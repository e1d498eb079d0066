/*
 * Fills an empty registry through RegisterPhysicComponents and compares it row by row with a
 * table, so the order of registration counts as well as the contents. Each kind is then created by
 * its name, which shows that the registered maker builds a component of that same type.
 */
#include "scene/graph/component.h"
#include "scene/graph/component_registry.h"
#include "scene/physics/physics_components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(PhysicsComponents, TheEightKindsRegisterInOrderAndMakeUnattachedComponentsOfTheirClass) {
	qn::ComponentRegistry registry;
	qn::RegisterPhysicComponents(&registry);
	const struct Kind {
		const char *name;
		const char *category;
		bool flag;
		std::vector<std::string> required;
	} kinds[] = {
		{"RigidBody", "Dynamics", false, {"Transform"}},
		{"BoxCollision", "Collision", true, {}},
		{"CapsuleCollision", "Collision", true, {}},
		{"SphereCollision", "Collision", true, {}},
		{"ConvexCollision", "Collision", true, {}},
		{"MeshCollision", "Collision", true, {}},
		{"SphericalJoint", "Joint", true, {}},
		{"D6Joint", "Joint", true, {}},
	};
	const auto entries = registry.GetEntries();
	// This has to stop the test on a mismatch, because the loop reads one entry for each table row
	// and would run past the end of a shorter list. A newly registered kind needs its own row
	// here, at its place in the order.
	ASSERT_EQ(entries.size(), std::size(kinds));
	for (size_t i = 0; i < std::size(kinds); ++i) {
		const Kind &kind = kinds[i];
		const qn::ComponentInfo &info = *entries[i];
		EXPECT_EQ(info.name, kind.name);
		EXPECT_EQ(info.category, kind.category) << kind.name;
		EXPECT_EQ(info.attach_mask, 2) << kind.name;
		EXPECT_EQ(info.flag, kind.flag) << kind.name;
		EXPECT_EQ(info.required, kind.required) << kind.name;

		const auto component = registry.Create(kind.name);
		ASSERT_TRUE(component) << kind.name;
		EXPECT_EQ(component->GetTypeName(), kind.name);
		// The component hands out the pointer that owns it, and belongs to nothing yet.
		EXPECT_EQ(component->GetSharedPtr(), component) << kind.name;
		EXPECT_FALSE(component->GetNode()) << kind.name;
		EXPECT_FALSE(component->GetSystem()) << kind.name;
		EXPECT_FALSE(component->commit_queue) << kind.name;
	}
}
