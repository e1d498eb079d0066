/*
 * Tests transforms on their own and under a transform system. Without a system, a transform
 * answers its local matrix and its setters act at once. Once adopted it has a slot with a next, a
 * current and a previous world matrix, and its setters wait for a commit, which works through the
 * hierarchy level by level and then runs the modifiers. The system tests share a fixture that
 * builds nodes, has their transforms adopted and waits for a commit before results are read.
 * Simple sums of translations are compared exactly, while decomposed or rotated values get a
 * tolerance.
 */
#include "foundation/log.h"
#include "foundation/task_system.h"
#include "scene/components/light.h"
#include "scene/components/transform.h"
#include "scene/components/transform_system.h"
#include "scene/graph/node.h"
#include "scene/physics/rigid_body.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_global.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qn::Matrix3;
using qn::Matrix4;
using qn::Node;
using qn::Transform;
using qn::TransformSystem;
using qn::Vector3;

constexpr float kTolerance = 1e-5f;

void ExpectNear(const Vector3 &actual, const Vector3 &expected, float tolerance = kTolerance) {
	EXPECT_NEAR(actual.x, expected.x, tolerance);
	EXPECT_NEAR(actual.y, expected.y, tolerance);
	EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectNear(const Matrix4 &actual, const Matrix4 &expected, float tolerance = kTolerance) {
	for (int i = 0; i < 3; ++i)
		for (int j = 0; j < 4; ++j)
			EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tolerance) << "cell " << i << "," << j;
}

bool IsFinite(const Vector3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool IsFinite(const Matrix4 &m) {
	for (const auto &row : m.m)
		for (const float cell : row)
			if (!std::isfinite(cell))
				return false;
	return true;
}

// A component of some aspect, to see which ones the system takes.
class AspectComponent : public qn::Component, public std::enable_shared_from_this<AspectComponent> {
public:
	explicit AspectComponent(std::string aspect) : aspect(std::move(aspect)) {}
	std::string GetTypeName() const override { return "AspectComponent"; }
	std::string GetAspect() const override { return aspect; }
	QN_COMPONENT_SHARED_PTR

	std::string aspect;
};

// Records the matrix it is handed and lifts it by one along y.
class LiftModifier : public qn::TransformModifier, public std::enable_shared_from_this<LiftModifier> {
public:
	std::string GetTypeName() const override { return "LiftModifier"; }
	QN_COMPONENT_SHARED_PTR
	void ModifyWorld(Matrix4 &world) override {
		// Copied before the lift, so the list holds what the hierarchy pass produced and not the
		// modifier's own change.
		seen.push_back(world);
		world.SetTranslation(world.GetTranslation() + Vector3(0.f, 1.f, 0.f));
	}

	std::vector<Matrix4> seen;
};

// A transform system driven on its own, with a task system that runs every task inline.
class TransformSystemTest : public ::testing::Test {
protected:
	// A node carrying a transform at `position` under `parent`, adopted by the system.
	std::shared_ptr<Node> Add(const std::string &name, const Vector3 &position,
		const std::shared_ptr<Node> &parent = nullptr, bool is_static = false) {
		auto node = MakeNode(name, position, parent, is_static);
		system->AddComponent(node->GetTransform());
		return node;
	}
	static std::shared_ptr<Node> MakeNode(const std::string &name, const Vector3 &position,
		const std::shared_ptr<Node> &parent = nullptr, bool is_static = false) {
		auto node = std::make_shared<Node>(name);
		node->SetIsStatic(is_static);
		auto transform = std::make_shared<Transform>();
		// Position and parent are set while no system holds the transform, so they act at once and
		// need no commit.
		transform->SetPosition(position);
		transform->SetParent(parent);
		node->AddComponent(transform);
		return node;
	}
	void CommitAndWait() {
		// Waiting here lets a test read matrices and counts right after the call. A failed wait
		// ends only this helper; the calling test goes on.
		system->Commit();
		ASSERT_TRUE(qn::task_system::wait_set(system->commit_set, true));
	}
	static Vector3 WorldAt(const std::shared_ptr<Node> &node) { return node->GetTransform()->GetWorld().GetTranslation(); }

	qn::task_system tasks; // no workers: tasks run where they are submitted
	// Members are destroyed in reverse order: the system first, then this swap, and last the task
	// system that the global points at.
	const qn_test::ScopedGlobal<qn::task_system *> tasks_swap{qn::g_task_system, &tasks};
	std::shared_ptr<TransformSystem> system = std::make_shared<TransformSystem>();
};

// --- the component on its own ---

TEST(Transform, DetachedAnswersItsLocalMatrixWhateverItsParent) {
	auto parent = std::make_shared<Node>("parent");
	auto parent_transform = std::make_shared<Transform>(Vector3(5.f, 0.f, 0.f), Vector3(), Vector3(1.f, 1.f, 1.f));
	parent->AddComponent(parent_transform);
	auto transform = std::make_shared<Transform>(Vector3(1.f, 2.f, 3.f), Vector3(0.f, 0.5f, 0.f), Vector3(2.f, 2.f, 2.f));
	transform->SetParent(parent);

	// The link is stored but not applied: with it, the world position would be (6, 2, 3) instead
	// of (1, 2, 3).
	EXPECT_EQ(transform->GetParent(), parent);
	const Matrix4 local = Matrix4::TransformationMatrix(Vector3(1.f, 2.f, 3.f), Vector3(0.f, 0.5f, 0.f), Vector3(2.f, 2.f, 2.f));
	EXPECT_EQ(transform->GetLocal(), local);
	EXPECT_EQ(transform->GetWorld(), local);
	EXPECT_EQ(transform->GetPreviousWorld(), local);
	EXPECT_EQ(transform->GetSlot(), 0);
	EXPECT_EQ(transform->GetAspect(), "Transform");
	EXPECT_EQ(transform->GetTypeName(), "Transform");
}

TEST(Transform, MatrixFormsDecomposeIntoPositionRotationAndScale) {
	const Vector3 position(1.f, -2.f, 3.f), rotation(0.3f, -0.7f, 0.2f), scale(2.f, 0.5f, 3.f);
	const Matrix4 world = Matrix4::TransformationMatrix(position, rotation, scale);

	// Positive scales and angles well under a quarter turn keep the decomposition unambiguous. A
	// negative scale could come back as different but equivalent values.
	const Transform from_world(world);
	ExpectNear(from_world.GetPosition(), position);
	ExpectNear(from_world.GetRotation(), rotation);
	ExpectNear(from_world.GetScale(), scale);

	Transform local;
	local.SetLocal(world);
	ExpectNear(local.GetWorld(), world);

	Transform turned;
	// The matrix has to be built in the order the transform itself uses, YXZ; another order would
	// come back as other angles.
	turned.SetRotation(Matrix3::FromEuler(rotation, qn::RotationOrder::YXZ));
	ExpectNear(turned.GetRotation(), rotation);

	// The product is taken from the world matrix of the moment.
	Transform moved(Vector3(1.f, 0.f, 0.f), Vector3(), Vector3(1.f, 1.f, 1.f));
	// Both matrices are pure translations, so the result is (1, 0, 0) + (0, 4, 0) whichever side
	// the factor is applied on.
	moved.MultiplyWorld(Matrix4::TranslationMatrix(Vector3(0.f, 4.f, 0.f)));
	ExpectNear(moved.GetPosition(), Vector3(1.f, 4.f, 0.f));
}

TEST(Transform, ZeroAxisInvertsToZero) {
	// Scaling x and z by 0 leaves two axes of length zero. An ordinary inverse divides by the
	// squared length and would give infinities or NaN.
	const Matrix4 flat = Matrix4::TransformationMatrix(Vector3(1.f, 2.f, 3.f), Vector3(0.f, 0.4f, 0.f), Vector3(0.f, 2.f, 0.f));
	const Matrix4 inverse = qn::InverseOrthogonalOrZero(flat);
	EXPECT_TRUE(IsFinite(inverse));
	// An all-zero result would pass the finite check too, so some cell of the three axis columns
	// has to be non-zero.
	EXPECT_EQ(inverse.GetColumn(0).Len2() + inverse.GetColumn(1).Len2() + inverse.GetColumn(2).Len2() > 0.f, true);
	// The rows of the two zero axes are zero; the kept axis inverts as usual.
	for (int j = 0; j < 3; ++j) {
		EXPECT_EQ(inverse.m[0][j], 0.f);
		EXPECT_EQ(inverse.m[2][j], 0.f);
	}
	const Matrix4 turned = Matrix4::TransformationMatrix(Vector3(1.f, 2.f, 3.f), Vector3(0.f, 0.4f, 0.f), Vector3(2.f, 2.f, 2.f));
	// With no zero axis, the special handling must not change the usual inverse.
	ExpectNear(qn::InverseOrthogonalOrZero(turned), turned.InverseOrthogonal());
}

TEST(Transform, SetWorldUnderAParentScaledToZeroStaysFinite) {
	auto parent = std::make_shared<Node>("flat");
	parent->AddComponent(std::make_shared<Transform>(Vector3(1.f, 2.f, 3.f), Vector3(), Vector3(0.f, 0.f, 0.f)));
	auto transform = std::make_shared<Transform>();
	transform->SetParent(parent);
	// The local matrix depends on the inverse of the parent's world matrix, which does not exist
	// here. Under a zero scale no local position can reach (4, 5, 6), so the test asks only for
	// finite numbers.
	transform->SetWorld(Matrix4::TranslationMatrix(Vector3(4.f, 5.f, 6.f)));
	EXPECT_TRUE(IsFinite(transform->GetPosition()));
	EXPECT_TRUE(IsFinite(transform->GetRotation()));
	EXPECT_TRUE(IsFinite(transform->GetScale()));
	EXPECT_TRUE(IsFinite(transform->GetWorld()));
}

// --- parent links and cycles ---

TEST(Transform, ParentThatWouldCloseACycleIsRefusedWithAWarning) {
	// root <- middle <- leaf
	auto root = std::make_shared<Node>("root");
	auto middle = std::make_shared<Node>("middle");
	auto leaf = std::make_shared<Node>("leaf");
	for (const auto &node : {root, middle, leaf})
		node->AddComponent(std::make_shared<Transform>());
	middle->GetTransform()->SetParent(root);
	leaf->GetTransform()->SetParent(middle);

	struct Case {
		std::shared_ptr<Node> child, parent;
	};
	// The loops differ in length: leaf is two links below root, middle is one, and middle under
	// itself needs no other node.
	for (const Case &c : {Case{root, leaf}, Case{root, middle}, Case{middle, middle}}) {
		// A refusal must leave the old link in place and not clear it: root keeps no parent and
		// middle keeps root.
		const auto before = c.child->GetTransform()->GetParent();
		const auto lines = qn_test::log_lines(qn_test::capture_log(qn_test::kEveryLogLevel,
			[&] { c.child->GetTransform()->SetParent(c.parent); }));
		EXPECT_EQ(c.child->GetTransform()->GetParent(), before) << c.child->GetName() << " under " << c.parent->GetName();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_NE(lines[0].find("warn"), std::string::npos) << lines[0];
		EXPECT_NE(lines[0].find("'" + c.child->GetName() + "'"), std::string::npos) << lines[0];
		EXPECT_NE(lines[0].find("'" + c.parent->GetName() + "'"), std::string::npos) << lines[0];
	}

	// Moving a subtree elsewhere, or making a node a root, is no cycle.
	leaf->GetTransform()->SetParent(root);
	EXPECT_EQ(leaf->GetTransform()->GetParent(), root);
	middle->GetTransform()->SetParent(nullptr);
	EXPECT_EQ(middle->GetTransform()->GetParent(), nullptr);
	// Allowed now although it was refused above: middle has become a root, so the chain runs from
	// leaf to root to middle.
	root->GetTransform()->SetParent(middle);
	EXPECT_EQ(root->GetTransform()->GetParent(), middle);
}

// --- the system ---

TEST_F(TransformSystemTest, AdoptionGivesASlotAndThreeEqualMatrices) {
	auto parent = Add("parent", Vector3(1.f, 0.f, 0.f));
	auto child = Add("child", Vector3(0.f, 2.f, 0.f), parent);
	const auto transform = child->GetTransform();
	EXPECT_EQ(transform->GetSystem(), system);
	EXPECT_EQ(parent->GetTransform()->GetSlot(), 0);
	EXPECT_EQ(transform->GetSlot(), 1);
	EXPECT_EQ(system->GetSlotCount(), 2u);
	// No commit happens in this test, so adoption itself must fill the matrices: (1, 0, 0) + (0,
	// 2, 0) = (1, 2, 0), parent included.
	const Matrix4 expected = Matrix4::TranslationMatrix(Vector3(1.f, 2.f, 0.f));
	EXPECT_EQ(system->GetNextWorld(1), expected);
	EXPECT_EQ(system->GetCurrentWorld(1), expected);
	EXPECT_EQ(system->GetPreviousWorld(1), expected);
	EXPECT_EQ(transform->GetWorld(), expected);
	EXPECT_EQ(transform->GetPreviousWorld(), expected);
	EXPECT_EQ(system->GetTransformedNodes(), (std::vector<std::shared_ptr<Node>>{parent, child}));
}

TEST_F(TransformSystemTest, OnlyTransformsOnNodesAndModifiersAreAdopted) {
	auto node = MakeNode("node", Vector3());
	auto light = std::make_shared<qn::Light>();
	auto other = std::make_shared<AspectComponent>("Camera");
	auto loose = std::make_shared<Transform>();
	node->AddComponent(light);
	node->AddComponent(other);
	// The first two sit on a node but are neither transforms nor modifiers; the last is a
	// transform without a node. They must be turned away without using up a slot.
	for (const std::shared_ptr<qn::Component> &component : {std::shared_ptr<qn::Component>(light),
			 std::shared_ptr<qn::Component>(other), std::shared_ptr<qn::Component>(loose)}) {
		system->AddComponent(component);
		EXPECT_EQ(component->GetSystem(), nullptr) << component->GetTypeName();
	}
	EXPECT_EQ(system->GetSlotCount(), 0u);
	EXPECT_TRUE(system->GetTransformedNodes().empty());
	EXPECT_TRUE(system->GetModifiers().empty());

	// A transform another system holds stays with it.
	auto held = MakeNode("held", Vector3());
	auto other_system = std::make_shared<TransformSystem>();
	other_system->AddComponent(held->GetTransform());
	system->AddComponent(held->GetTransform());
	EXPECT_EQ(held->GetTransform()->GetSystem(), other_system);
	EXPECT_EQ(system->GetSlotCount(), 0u);
}

TEST_F(TransformSystemTest, ChildTwoLevelsDownFollowsItsParents) {
	// Adopted leaf first: only the hierarchy pass, parents first, gets it right.
	auto root = MakeNode("root", Vector3(1.f, 0.f, 0.f));
	auto child = MakeNode("child", Vector3(0.f, 1.f, 0.f), root);
	auto grandchild = MakeNode("grandchild", Vector3(0.f, 0.f, 1.f), child);
	// Slots follow the order of adoption, so the grandchild gets slot 0 and the root slot 2.
	// Computing in slot order would read parents that are not yet up to date.
	for (const auto &node : {grandchild, child, root})
		system->AddComponent(node->GetTransform());
	CommitAndWait();
	EXPECT_EQ(WorldAt(root), Vector3(1.f, 0.f, 0.f));
	EXPECT_EQ(WorldAt(child), Vector3(1.f, 1.f, 0.f));
	EXPECT_EQ(WorldAt(grandchild), Vector3(1.f, 1.f, 1.f));

	// A turned and scaled parent carries its children along.
	root->GetTransform()->SetRotation(Vector3(0.f, 1.5707964f, 0.f));
	root->GetTransform()->SetScale(Vector3(2.f, 2.f, 2.f));
	CommitAndWait();
	// The root has no parent, so its local matrix is also its world matrix.
	const Matrix4 root_world = root->GetTransform()->GetLocal();
	ExpectNear(child->GetTransform()->GetWorld(), root_world * child->GetTransform()->GetLocal());
	ExpectNear(grandchild->GetTransform()->GetWorld(),
		root_world * child->GetTransform()->GetLocal() * grandchild->GetTransform()->GetLocal());
}

TEST_F(TransformSystemTest, SettersLandAtTheCommit) {
	auto node = Add("node", Vector3(1.f, 0.f, 0.f));
	const auto transform = node->GetTransform();
	transform->SetPosition(Vector3(2.f, 0.f, 0.f));
	transform->SetPosition(Vector3(3.f, 0.f, 0.f));
	// Until the commit the getter answers the stored value, not a waiting one. Two sets are
	// waiting, and the later one, x = 3, is the one that must land.
	EXPECT_EQ(transform->GetPosition(), Vector3(1.f, 0.f, 0.f));
	CommitAndWait();
	EXPECT_EQ(transform->GetPosition(), Vector3(3.f, 0.f, 0.f));
	EXPECT_EQ(WorldAt(node), Vector3(3.f, 0.f, 0.f));
}

// The local matrix (and with it the world matrix a commit makes) must always be the one the
// stored position, rotation and scale give, exactly, whichever way they were stored.
TEST_F(TransformSystemTest, EveryWayOfStoringRotationAndScaleGivesTheExactLocalMatrix) {
	const Vector3 rotation(0.3f, -0.7f, 0.2f), scale(2.f, 0.5f, 3.f), position(1.f, -2.f, 3.f);
	const Matrix4 placed = Matrix4::TransformationMatrix(position, rotation, scale);
	struct Case {
		const char *name;
		std::function<void(Transform &)> change;
	};
	// Each case takes a different setter or form, or two setters in a row, to catch one that
	// stores new values but keeps a matrix part made from the old ones.
	const Case cases[] = {
		{"rotation", [&](Transform &t) { t.SetRotation(rotation); }},
		{"rotation matrix", [&](Transform &t) { t.SetRotation(Matrix3::FromEuler(rotation, qn::RotationOrder::YXZ)); }},
		{"scale", [&](Transform &t) { t.SetScale(scale); }},
		{"rotation then scale", [&](Transform &t) { t.SetRotation(rotation); t.SetScale(scale); }},
		{"local", [&](Transform &t) { t.SetLocal(placed); }},
		{"world", [&](Transform &t) { t.SetWorld(placed); }},
		{"world times", [&](Transform &t) { t.MultiplyWorld(placed); }},
	};
	const auto expect_exact = [](const Transform &t, const std::string &where) {
		// Rebuilt from the values the transform reports now, so rounding in a decomposition does
		// no harm. What counts is that values and matrix agree in every bit.
		const Matrix4 expected = Matrix4::TransformationMatrix(t.GetPosition(), t.GetRotation(), t.GetScale());
		const Matrix4 local = t.GetLocal();
		EXPECT_EQ(0, std::memcmp(&local, &expected, sizeof(Matrix4))) << where;
	};
	for (const Case &c : cases) {
		// Starts with a turn and a scale of 4, so that a leftover of either would show in the
		// comparison; identity values could hide it.
		Transform detached(Vector3(0.5f, 0.f, 0.f), Vector3(0.f, 1.f, 0.f), Vector3(4.f, 4.f, 4.f));
		c.change(detached);
		expect_exact(detached, std::string(c.name) + ", detached");

		auto node = Add(c.name, Vector3(0.5f, 0.f, 0.f));
		const auto transform = node->GetTransform();
		transform->SetRotation(Vector3(0.f, 1.f, 0.f));
		transform->SetScale(Vector3(4.f, 4.f, 4.f));
		// Lands the starting values first. Otherwise they would still be waiting when the change
		// is made, and the product case would multiply an older world matrix.
		CommitAndWait();
		c.change(*transform);
		CommitAndWait();
		expect_exact(*transform, std::string(c.name) + ", adopted");
		// The node has no parent, so its world matrix must match the local one in every bit.
		const Matrix4 world = transform->GetWorld(), local = transform->GetLocal();
		EXPECT_EQ(0, std::memcmp(&world, &local, sizeof(Matrix4))) << c.name;
	}
	const Transform from_matrix(placed);
	expect_exact(from_matrix, "made from a matrix");
	expect_exact(Transform(position, rotation, scale), "made from values");
	expect_exact(Transform(), "made empty");
}

TEST_F(TransformSystemTest, PreviousWorldTrailsByOneCommit) {
	auto node = Add("node", Vector3(1.f, 0.f, 0.f));
	const auto transform = node->GetTransform();
	transform->SetPosition(Vector3(4.f, 0.f, 0.f));
	CommitAndWait();
	EXPECT_EQ(transform->GetPreviousWorld().GetTranslation(), Vector3(1.f, 0.f, 0.f));
	EXPECT_EQ(transform->GetWorld().GetTranslation(), Vector3(4.f, 0.f, 0.f));
	// Nothing was set since the last commit, yet this one still moves current to previous: in x
	// the pair goes from 1 and 4 to 4 and 4. A node that stopped therefore shows no motion.
	CommitAndWait();
	EXPECT_EQ(transform->GetPreviousWorld(), transform->GetWorld());
	EXPECT_EQ(transform->GetWorld().GetTranslation(), Vector3(4.f, 0.f, 0.f));
}

TEST_F(TransformSystemTest, StaticAndDynamicsNodesKeepTheirAdoptionMatrix) {
	auto frozen = Add("frozen", Vector3(1.f, 0.f, 0.f), nullptr, true);
	auto child = Add("child", Vector3(0.f, 1.f, 0.f), frozen);
	// A node holding a component of aspect "Dynamics" is left out of the pass; a rigid body's
	// node is not (its aspect is not "Dynamics").
	auto dynamics = MakeNode("dynamics", Vector3(5.f, 0.f, 0.f));
	dynamics->AddComponent(std::make_shared<AspectComponent>("Dynamics"));
	system->AddComponent(dynamics->GetTransform());
	auto body = MakeNode("body", Vector3(6.f, 0.f, 0.f));
	body->AddComponent(std::make_shared<qn::RigidBody>());
	system->AddComponent(body->GetTransform());
	// The child stays in the pass although its parent is left out of it: being static is not
	// inherited through the parent link.
	EXPECT_EQ(system->GetTransformedNodes(), (std::vector<std::shared_ptr<Node>>{child, body}));

	// The same position is set on all three, but only the body is in the pass that turns it into a
	// world matrix.
	for (const auto &node : {frozen, dynamics, body})
		node->GetTransform()->SetPosition(Vector3(9.f, 9.f, 9.f));
	CommitAndWait();
	EXPECT_EQ(WorldAt(frozen), Vector3(1.f, 0.f, 0.f));
	EXPECT_EQ(WorldAt(dynamics), Vector3(5.f, 0.f, 0.f));
	EXPECT_EQ(WorldAt(body), Vector3(9.f, 9.f, 9.f));
	// The child follows the matrix the frozen node got at adoption, (1, 0, 0) + (0, 1, 0), and not
	// the position of (9, 9, 9) set since.
	EXPECT_EQ(WorldAt(child), Vector3(1.f, 1.f, 0.f));

	// An explicit reset moves the frozen node's working matrix, which its child follows; its own
	// current matrix stays, no pass recomputes it.
	system->ResetWorld(frozen->GetTransform().get(), Matrix4::TranslationMatrix(Vector3(3.f, 0.f, 0.f)));
	CommitAndWait();
	// The frozen slot now holds two different matrices, next at x = 3 and current at x = 1. The
	// child is computed from next: (3, 0, 0) + (0, 1, 0) = (3, 1, 0).
	EXPECT_EQ(system->GetNextWorld(frozen->GetTransform()->GetSlot()).GetTranslation(), Vector3(3.f, 0.f, 0.f));
	EXPECT_EQ(WorldAt(frozen), Vector3(1.f, 0.f, 0.f));
	EXPECT_EQ(WorldAt(child), Vector3(3.f, 1.f, 0.f));
	// The reset also rewrites the stored position, replacing the (9, 9, 9) set earlier.
	ExpectNear(frozen->GetTransform()->GetPosition(), Vector3(3.f, 0.f, 0.f));
}

TEST_F(TransformSystemTest, ResetIsRelativeToTheParentAndTheLastOneWins) {
	auto parent = Add("parent", Vector3(1.f, 0.f, 0.f));
	parent->GetTransform()->SetScale(Vector3(2.f, 2.f, 2.f));
	CommitAndWait();
	auto child = Add("child", Vector3(), parent);
	Transform *transform = child->GetTransform().get();
	system->ResetWorld(transform, Matrix4::TranslationMatrix(Vector3(9.f, 9.f, 9.f)));
	system->ResetWorld(transform, Matrix4::TranslationMatrix(Vector3(5.f, 0.f, 0.f)));
	CommitAndWait();
	// Two requests for the same transform count as one reset.
	EXPECT_EQ(system->GetResetCount(), 1);
	// The parent sits at x = 1 with scale 2, so world x = 5 becomes (5 - 1) / 2 = 2, and a world
	// scale of 1 becomes 1 / 2 = 0.5. The earlier request for (9, 9, 9) leaves no trace.
	ExpectNear(transform->GetPosition(), Vector3(2.f, 0.f, 0.f));
	ExpectNear(transform->GetScale(), Vector3(0.5f, 0.5f, 0.5f));
	ExpectNear(transform->GetWorld().GetTranslation(), Vector3(5.f, 0.f, 0.f));
	CommitAndWait();
	// The count describes the latest commit, so one without requests brings it back to zero.
	EXPECT_EQ(system->GetResetCount(), 0);

	// A reset of a transform that died before the commit, or that the system does not hold, is
	// dropped.
	auto gone = std::make_shared<Transform>();
	system->ResetWorld(gone.get(), Matrix4::Identity);
	// The request is still waiting when the transform dies, so the commit must not follow the raw
	// pointer it was given.
	gone.reset();
	Transform loose;
	system->ResetWorld(&loose, Matrix4::TranslationMatrix(Vector3(1.f, 0.f, 0.f)));
	CommitAndWait();
	EXPECT_EQ(loose.GetPosition(), Vector3());
	EXPECT_EQ(system->GetSlotCount(), 2u);
}

TEST_F(TransformSystemTest, ResetUnderAParentScaledToZeroStaysFinite) {
	auto parent = Add("parent", Vector3(1.f, 2.f, 3.f));
	parent->GetTransform()->SetScale(Vector3(0.f, 0.f, 0.f));
	auto child = Add("child", Vector3(1.f, 1.f, 1.f), parent);
	CommitAndWait();
	// The parent's zero scale has landed by now, so this reset meets the same missing inverse as
	// SetWorld does on a detached transform, this time inside a commit.
	system->ResetWorld(child->GetTransform().get(), Matrix4::TranslationMatrix(Vector3(4.f, 5.f, 6.f)));
	CommitAndWait();
	const auto transform = child->GetTransform();
	EXPECT_TRUE(IsFinite(transform->GetPosition()));
	EXPECT_TRUE(IsFinite(transform->GetRotation()));
	EXPECT_TRUE(IsFinite(transform->GetScale()));
	EXPECT_TRUE(IsFinite(transform->GetWorld()));
	EXPECT_TRUE(IsFinite(transform->GetPreviousWorld()));
}

TEST_F(TransformSystemTest, EveryAdoptionTakesANewSlot) {
	auto node = Add("node", Vector3(1.f, 0.f, 0.f));
	const auto transform = node->GetTransform();
	system->RemoveComponent(transform);
	EXPECT_EQ(transform->GetSystem(), nullptr);
	EXPECT_TRUE(system->GetTransformedNodes().empty());
	EXPECT_EQ(transform->GetSlot(), 0);
	// Removal does not give the slot back: the count stays at 1, and the next adoption gets slot 1
	// rather than slot 0 again.
	EXPECT_EQ(system->GetSlotCount(), 1u);
	// Released, it answers its local matrix and its setters act at once.
	transform->SetPosition(Vector3(2.f, 0.f, 0.f));
	EXPECT_EQ(transform->GetWorld().GetTranslation(), Vector3(2.f, 0.f, 0.f));

	system->AddComponent(transform);
	EXPECT_EQ(transform->GetSlot(), 1);
	EXPECT_EQ(system->GetSlotCount(), 2u);
	EXPECT_EQ(system->GetTransformedNodes(), std::vector<std::shared_ptr<Node>>{node});

	// Removing what the system does not hold changes nothing.
	auto stranger = MakeNode("stranger", Vector3());
	system->RemoveComponent(stranger->GetTransform());
	EXPECT_EQ(system->GetTransformedNodes(), std::vector<std::shared_ptr<Node>>{node});
}

TEST_F(TransformSystemTest, LevelsAreCutIntoBatchesOf512) {
	// One root, then a level of 1025 = 512 + 512 + 1, so the single node left over must get a
	// batch of its own.
	auto root = Add("root", Vector3());
	for (int i = 0; i < 1025; ++i)
		Add("child", Vector3(float(i), 0.f, 0.f), root);
	const auto first = system->MakeHierarchyChain(nullptr);
	ASSERT_TRUE(first);
	ASSERT_EQ(first->batches.size(), 1u);
	EXPECT_EQ(static_cast<qn::TransformBatchTask &>(*first->batches[0]).count, 1);
	// The chain has one barrier for each level, linked through next; a barrier without a next is
	// the deepest level.
	const auto second = first->next;
	ASSERT_TRUE(second);
	EXPECT_FALSE(second->next);
	std::vector<int32_t> counts;
	for (const auto &batch : second->batches)
		counts.push_back(static_cast<qn::TransformBatchTask &>(*batch).count);
	EXPECT_EQ(counts, (std::vector<int32_t>{512, 512, 1}));

	CommitAndWait();
	const auto &nodes = system->GetTransformedNodes();
	// The last child was placed at x = 1024 and falls into the batch of one, so this shows that
	// the short batch ran as well.
	EXPECT_EQ(WorldAt(nodes.back()), Vector3(1024.f, 0.f, 0.f));
}

TEST_F(TransformSystemTest, NodesSortByDepthKeepingListOrder) {
	// Adopted deepest first; the levels come out in depth order, list order within a level.
	auto a = MakeNode("a", Vector3());
	auto b = MakeNode("b", Vector3(), a);
	auto c = MakeNode("c", Vector3(), b);
	auto d = MakeNode("d", Vector3(), a);
	auto e = MakeNode("e", Vector3());
	// Nodes a and e have depth 0, b and d depth 1, c depth 2. Picking each depth out of the list
	// c, d, b, e, a gives {e, a}, {d, b} and {c}.
	for (const auto &node : {c, d, b, e, a})
		system->AddComponent(node->GetTransform());
	std::vector<std::vector<std::string>> levels;
	// Follows next from barrier to barrier and reads the batches in order, so each inner list
	// collects the names of one level.
	for (auto barrier = system->MakeHierarchyChain(nullptr); barrier; barrier = barrier->next) {
		levels.emplace_back();
		for (const auto &batch : barrier->batches) {
			const auto &b = static_cast<qn::TransformBatchTask &>(*batch);
			for (int32_t i = 0; i < b.count; ++i)
				levels.back().push_back(b.nodes[i]->GetName());
		}
	}
	EXPECT_EQ(levels, (std::vector<std::vector<std::string>>{{"e", "a"}, {"d", "b"}, {"c"}}));
	// Exactly three barriers: no empty level follows the deepest one.
	EXPECT_FALSE(system->MakeHierarchyChain(nullptr)->next->next->next);
}

TEST_F(TransformSystemTest, HierarchyChangesReachTheNextCommit) {
	auto a = Add("a", Vector3(1.f, 0.f, 0.f));
	auto b = Add("b", Vector3(0.f, 1.f, 0.f));
	CommitAndWait();
	EXPECT_EQ(WorldAt(b), Vector3(0.f, 1.f, 0.f));

	// A parent link landing at the commit re-orders the levels.
	b->GetTransform()->SetParent(a);
	// A parent link waits for the commit just as a position does.
	EXPECT_EQ(b->GetTransform()->GetParent(), nullptr);
	CommitAndWait();
	EXPECT_EQ(b->GetTransform()->GetParent(), a);
	EXPECT_EQ(WorldAt(b), Vector3(1.f, 1.f, 0.f));

	// So does a child adopted later, and a root again.
	auto c = Add("c", Vector3(0.f, 0.f, 1.f), b);
	CommitAndWait();
	EXPECT_EQ(WorldAt(c), Vector3(1.f, 1.f, 1.f));
	b->GetTransform()->SetParent(nullptr);
	CommitAndWait();
	// Nothing was set on c itself. It moves from (1, 1, 1) to (0, 1, 1) because b no longer
	// carries the offset of a.
	EXPECT_EQ(WorldAt(c), Vector3(0.f, 1.f, 1.f));

	// A parent node outside the system: it has no transform at first, then one that no system
	// holds, whose local matrix the child follows.
	auto outside = std::make_shared<Node>("outside");
	c->GetTransform()->SetParent(outside);
	CommitAndWait();
	// A parent without a transform adds nothing, so c stands at its own (0, 0, 1).
	EXPECT_EQ(WorldAt(c), Vector3(0.f, 0.f, 1.f));
	// Neither the system nor c is told about this transform, so the next commit has to look at the
	// parent node again and not rely on what it found before.
	outside->AddComponent(std::make_shared<Transform>(Vector3(5.f, 0.f, 0.f), Vector3(), Vector3(1.f, 1.f, 1.f)));
	CommitAndWait();
	EXPECT_EQ(WorldAt(c), Vector3(5.f, 0.f, 1.f));
}

TEST_F(TransformSystemTest, ALoopOfParentsIsCutAndEndsInFiniteMatrices) {
	// SetParent refuses a cycle, but one forms when a transform brings a parent link to a node
	// it only joins afterwards.
	auto a = std::make_shared<Node>("a");
	auto b = MakeNode("b", Vector3(0.f, 1.f, 0.f), a);
	auto loose = std::make_shared<Transform>();
	loose->SetPosition(Vector3(1.f, 0.f, 0.f));
	// This transform is on no node yet, so nothing leads from b back to it and SetParent has no
	// loop to refuse.
	loose->SetParent(b);
	// Closes the loop: a is now under b through this transform, while b is already under a.
	a->AddComponent(loose);
	auto c = MakeNode("c", Vector3(0.f, 0.f, 1.f), b);
	for (const auto &node : {a, b, c})
		system->AddComponent(node->GetTransform());
	CommitAndWait();
	// A second commit would let matrices that feed each other drift away from the first result;
	// the exact positions below rule that out.
	CommitAndWait();
	for (const auto &node : {a, b, c})
		EXPECT_TRUE(IsFinite(node->GetTransform()->GetWorld())) << node->GetName();
	// The walk from a meets a again through b: b's link back to a is cut for the pass, so b
	// counts as a root and a and c follow it.
	EXPECT_EQ(WorldAt(b), Vector3(0.f, 1.f, 0.f));
	// Node a adds its own (1, 0, 0) to b's (0, 1, 0), and c adds (0, 0, 1) to the same matrix.
	EXPECT_EQ(WorldAt(a), Vector3(1.f, 1.f, 0.f));
	EXPECT_EQ(WorldAt(c), Vector3(0.f, 1.f, 1.f));
}

TEST_F(TransformSystemTest, ModifiersSeeThisCommitsMatricesAfterEveryLevel) {
	auto root = Add("root", Vector3(1.f, 0.f, 0.f));
	auto leaf = Add("leaf", Vector3(0.f, 0.f, 1.f), root);
	auto modifier = std::make_shared<LiftModifier>();
	leaf->AddComponent(modifier);
	system->AddComponent(modifier);
	EXPECT_EQ(modifier->GetSystem(), system);
	EXPECT_EQ(system->GetModifiers(), std::vector<std::shared_ptr<qn::Component>>{modifier});

	root->GetTransform()->SetPosition(Vector3(2.f, 0.f, 0.f));
	CommitAndWait();
	ASSERT_EQ(modifier->seen.size(), 1u);
	// Recorded before the lift: the root's new (2, 0, 0) plus the leaf's (0, 0, 1). An x of 1
	// would mean the modifier was handed the matrix from before this commit.
	EXPECT_EQ(modifier->seen[0].GetTranslation(), Vector3(2.f, 0.f, 1.f));
	EXPECT_EQ(WorldAt(leaf), Vector3(2.f, 1.f, 1.f));

	// Removed, it leaves the list and is detached; the leaf stays in the pass.
	system->RemoveComponent(modifier);
	EXPECT_EQ(modifier->GetSystem(), nullptr);
	EXPECT_TRUE(system->GetModifiers().empty());
	EXPECT_EQ(system->GetTransformedNodes().size(), 2u);
	CommitAndWait();
	EXPECT_EQ(modifier->seen.size(), 1u);
	// The lift disappears with the modifier, because the pass computes the leaf's matrix afresh
	// from the hierarchy and does not build on the lifted one.
	EXPECT_EQ(WorldAt(leaf), Vector3(2.f, 0.f, 1.f));
}

TEST_F(TransformSystemTest, DebugPanelCountsNodesModifiersAndResets) {
	auto node = Add("node", Vector3());
	Add("static", Vector3(), nullptr, true);
	auto modifier = std::make_shared<LiftModifier>();
	node->AddComponent(modifier);
	system->AddComponent(modifier);
	system->ResetWorld(node->GetTransform().get(), Matrix4::Identity);
	CommitAndWait();
	// Two transforms were adopted, but the static one is not in the pass, hence a node count of 1.
	EXPECT_EQ(system->GetDebugPanelLines(), (std::vector<std::string>{"# Transformed nodes: 1",
		"# Transform modifiers: 1", "# Explicitly reset transforms: 1"}));
	EXPECT_EQ(system->GetAspect(), "Transform");
}

TEST_F(TransformSystemTest, CommitWithoutATaskSystemRunsInline) {
	const qn_test::ScopedGlobal<qn::task_system *> none{qn::g_task_system, nullptr};
	auto root = Add("root", Vector3(1.f, 0.f, 0.f));
	auto child = Add("child", Vector3(0.f, 1.f, 0.f), root);
	root->GetTransform()->SetPosition(Vector3(3.f, 0.f, 0.f));
	system->Commit();
	// Read without waiting on the commit set: with no task system the work is done when Commit
	// returns. The child lands at (3, 0, 0) + (0, 1, 0).
	EXPECT_EQ(WorldAt(child), Vector3(3.f, 1.f, 0.f));
}

} // namespace
