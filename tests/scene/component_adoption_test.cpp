#include "scene/graph/component.h"

#include "reflection/type_registry.h"
#include "scene/documents/scene_declarations.h"
#include "scene/documents/scene_type_names.h"
#include "scene/components/member_setter.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "scene/graph/scene_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Commit and a blocking WaitCommit: the scene lands its changes and its systems commit.
void CommitScene(qn::Scene &scene) {
	scene.Commit();
	scene.WaitCommit(true);
}

using ComponentPtr = std::shared_ptr<qn::Component>;

// A component with one deferred property, as every component class writes its setters.
class Probe : public qn::Component, public std::enable_shared_from_this<Probe> {
public:
	explicit Probe(std::string tag = "probe") : tag(std::move(tag)) {}
	std::string GetTypeName() const override { return "Probe"; }
	QN_COMPONENT_SHARED_PTR

	int GetValue() const { return value; }
	void SetValue(int v) { qn::SetMemberOrQueue(*this, &Probe::value, v); }
	const std::string &GetLabel() const { return label; }
	void SetLabel(const std::string &v) { qn::SetMemberOrQueue(*this, &Probe::label, v); }

	std::string tag;

private:
	int value = 0;
	std::string label;
};

// Adopts every component it is offered and withdraws those it holds, as the base system does.
class AdoptingSystem : public qn::SceneSystem {
public:
	void AddComponent(const ComponentPtr &c) override {
		qn::Component::SetSystem(c, shared_from_this());
		log.push_back("+" + static_cast<Probe &>(*c).tag);
	}
	void RemoveComponent(const ComponentPtr &c) override {
		qn::Component::SetSystem(c, nullptr);
		log.push_back("-" + static_cast<Probe &>(*c).tag);
	}
	// The system's commit: its queue drained.
	void Drain() { call_queue.execute(); }
	std::vector<std::string> log;
};

bool queue_is(const qn::Component &c, const qn::call_queue_mt *queue) {
	return c.commit_queue.Lock().get() == queue;
}

TEST(ComponentAdoption, ASetOnAFreshComponentLandsAtOnce) {
	auto probe = std::make_shared<Probe>();
	EXPECT_FALSE(probe->commit_queue);
	probe->SetValue(3);
	EXPECT_EQ(probe->GetValue(), 3);
}

// Each link: what it sets, what it clears, and which queue the setters then push onto.
TEST(ComponentAdoption, LinksNameTheCommitQueue) {
	const auto scene = std::make_shared<qn::Scene>();
	const auto system = std::make_shared<AdoptingSystem>();
	const auto node = std::make_shared<qn::Node>();
	const auto probe = std::make_shared<Probe>();

	qn::Component::SetScene(probe, scene);
	EXPECT_EQ(probe->GetScene(), scene);
	EXPECT_TRUE(queue_is(*probe, &scene->call_queue));

	qn::Component::SetSystem(probe, system);
	EXPECT_EQ(probe->GetSystem(), system);
	EXPECT_TRUE(queue_is(*probe, &system->call_queue));

	// The node link clears the scene link and leaves the queue.
	qn::Component::SetNode(probe, node);
	EXPECT_EQ(probe->GetNode(), node);
	EXPECT_TRUE(probe->scene.expired());
	EXPECT_TRUE(queue_is(*probe, &system->call_queue));

	qn::Component::SetSystem(probe, nullptr);
	EXPECT_FALSE(probe->GetSystem());
	EXPECT_FALSE(probe->commit_queue);

	// The scene link clears the node link; an empty scene leaves no queue.
	qn::Component::SetScene(probe, scene);
	EXPECT_FALSE(probe->GetNode());
	qn::Component::SetScene(probe, nullptr);
	EXPECT_FALSE(probe->commit_queue);
	EXPECT_FALSE(probe->GetScene());

	// Null components are ignored.
	qn::Component::SetNode(nullptr, node);
	qn::Component::SetScene(nullptr, scene);
	qn::Component::SetSystem(nullptr, system);
}

class AdoptedProbe : public ::testing::Test {
protected:
	void SetUp() override {
		scene->AddSystem(system);
		node->AddComponent(probe);
		scene->AddNode(node);
		CommitScene(*scene);
		ASSERT_EQ(probe->GetSystem(), system);
	}

	std::shared_ptr<qn::Scene> scene = std::make_shared<qn::Scene>();
	std::shared_ptr<AdoptingSystem> system = std::make_shared<AdoptingSystem>();
	std::shared_ptr<qn::Node> node = std::make_shared<qn::Node>("node");
	std::shared_ptr<Probe> probe = std::make_shared<Probe>();
};

TEST_F(AdoptedProbe, ASetWaitsForTheSystemsCommitAndTheLastOfTwoWins) {
	probe->SetValue(1);
	probe->SetLabel("first");
	probe->SetValue(2);
	EXPECT_EQ(probe->GetValue(), 0);
	CommitScene(*scene); // the system's commit drains its queue

	EXPECT_EQ(probe->GetValue(), 2);
	EXPECT_EQ(probe->GetLabel(), "first");
}

TEST_F(AdoptedProbe, WithdrawalLeavesNoQueueAndSetsLandAtOnce) {
	probe->SetEnabled(false);
	CommitScene(*scene);
	EXPECT_EQ(system->log, (std::vector<std::string>{"+probe", "-probe"}));
	EXPECT_FALSE(probe->GetSystem());
	EXPECT_FALSE(probe->commit_queue);
	probe->SetValue(5);
	EXPECT_EQ(probe->GetValue(), 5);
}

TEST_F(AdoptedProbe, TheLastOfTwoAdoptingSystemsGivesTheQueueAndTheFirstWithdrawalClearsIt) {
	const auto second = std::make_shared<AdoptingSystem>();
	second->AddComponent(probe);
	EXPECT_EQ(probe->GetSystem(), second);
	EXPECT_TRUE(queue_is(*probe, &second->call_queue));
	probe->SetValue(4);
	system->Drain();
	EXPECT_EQ(probe->GetValue(), 0);
	second->Drain();
	EXPECT_EQ(probe->GetValue(), 4);

	system->RemoveComponent(probe);
	EXPECT_FALSE(probe->commit_queue);
	probe->SetValue(6);
	EXPECT_EQ(probe->GetValue(), 6);
}

TEST_F(AdoptedProbe, SetEnabledWithTheCurrentValueDoesNothing) {
	probe->SetEnabled(true);
	CommitScene(*scene);
	EXPECT_EQ(system->log, std::vector<std::string>{"+probe"});
	EXPECT_TRUE(probe->IsEnabled());
}

TEST_F(AdoptedProbe, ReregisteringDropsAndTakesUpAgainUnlessDisabled) {
	probe->ReregisterWithScene();
	CommitScene(*scene);
	EXPECT_EQ(system->log, (std::vector<std::string>{"+probe", "-probe", "+probe"}));

	probe->flags &= uint8_t(~qn::Component::Enabled);
	probe->ReregisterWithScene();
	CommitScene(*scene);
	EXPECT_EQ(system->log, (std::vector<std::string>{"+probe", "-probe", "+probe", "-probe"}));
}

TEST(ComponentAdoption, OutsideASceneSetEnabledAndReregisterOnlyTouchTheFlag) {
	const auto node = std::make_shared<qn::Node>();
	const auto probe = std::make_shared<Probe>();
	node->AddComponent(probe);
	EXPECT_FALSE(probe->GetScene()) << "a node in no scene gives none";
	probe->SetEnabled(false);
	EXPECT_FALSE(probe->IsEnabled());
	probe->ReregisterWithScene();
	EXPECT_FALSE(probe->IsEnabled());
}

TEST(ComponentAdoption, ASceneComponentHasItsSceneFromTheLinkWithOrWithoutASystem) {
	const auto scene = std::make_shared<qn::Scene>();
	const auto probe = std::make_shared<Probe>();
	EXPECT_FALSE(probe->GetScene());
	qn::Component::SetScene(probe, scene);
	EXPECT_EQ(probe->GetScene(), scene);
	probe->SetValue(8);
	EXPECT_EQ(probe->GetValue(), 0);
	CommitScene(*scene);
	EXPECT_EQ(probe->GetValue(), 8);
}

// An adopted component the host drops while a set waits in its system's queue: the system's
// commit skips the call (under ASan a write into the freed component would be reported).
TEST_F(AdoptedProbe, AComponentDroppedWithASetQueuedIsSkippedByTheOwnersCommit) {
	probe->SetLabel(std::string(64, 'y'));
	probe->SetValue(9);
	const std::weak_ptr<Probe> watch = probe;
	scene->RemoveNode(node);
	node.reset();
	probe.reset();
	CommitScene(*scene); // the node leaves the scene and takes the component with it
	EXPECT_TRUE(watch.expired()) << "the queued calls do not keep the component";
	system->Drain();
}

// A component the host still holds after its scene and systems are gone: no queue is left, so
// its setters store at once instead of pushing into freed memory (ASan).
TEST(ComponentAdoption, AComponentOutlivingItsSceneAndSystemStoresAtOnce) {
	const auto probe = std::make_shared<Probe>();
	const auto scene_probe = std::make_shared<Probe>();
	{
		auto scene = std::make_shared<qn::Scene>();
		auto system = std::make_shared<AdoptingSystem>();
		scene->AddSystem(system);
		auto node = std::make_shared<qn::Node>();
		node->AddComponent(probe);
		scene->AddNode(node);
		qn::Component::SetScene(scene_probe, scene);
		CommitScene(*scene);
		ASSERT_EQ(probe->GetSystem(), system);
		probe->SetValue(1); // still queued when everything goes
	}
	EXPECT_FALSE(probe->GetSystem());
	EXPECT_FALSE(probe->commit_queue);
	probe->SetValue(2);
	EXPECT_EQ(probe->GetValue(), 2);
	scene_probe->SetValue(3);
	EXPECT_EQ(scene_probe->GetValue(), 3);
}

// The reflected "Enabled" defers in the field itself.
TEST_F(AdoptedProbe, AReflectedEnabledWriteWaitsForTheOwner) {
	qn::TypeRegistry registry;
	qn::DeclareComponentType(registry);
	qn::TypeField *field = registry.GetType<qn::Component>()->FindField("Enabled");
	ASSERT_TRUE(field);
	const bool off = false;
	field->Set(static_cast<qn::Component *>(probe.get()), &off);
	EXPECT_TRUE(probe->IsEnabled());
	system->Drain();
	EXPECT_FALSE(probe->IsEnabled());
	CommitScene(*scene);
	EXPECT_EQ(system->log, (std::vector<std::string>{"+probe", "-probe"}));
}

// Setters on one thread while the commit thread adopts and withdraws the component: each set
// lands exactly once, either at once or through the queue it found.
TEST(ComponentAdoptionThreads, SettersRaceAdoptionAndWithdrawal) {
	const auto system = std::make_shared<AdoptingSystem>();
	const auto probe = std::make_shared<Probe>();
	std::atomic<int> landed{0};
	std::atomic<bool> done{false};
	constexpr int kSets = 20000;

	std::thread host([&] {
		for (int i = 1; i <= kSets; ++i)
			qn::ApplyOrQueue(*probe, [&landed](Probe &) { landed.fetch_add(1); });
		done = true;
	});
	while (!done) {
		qn::Component::SetSystem(probe, system);
		system->Drain();
		qn::Component::SetSystem(probe, nullptr);
		system->Drain();
	}
	host.join();
	system->Drain();
	EXPECT_EQ(landed.load(), kSets);
}

} // namespace
