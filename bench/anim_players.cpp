// ==== Take playback ====
// 1,000 bound tracks (half Vector3 tracks on transform positions, half float tracks on light
// intensities, 500 nodes, 5 keys each) advanced and applied for one frame by the scene's player
// pass, with the commit that lands the values (the deferred setters run in the transform and
// light systems' commits, which also recompute the moved world matrices):
// BM_AnimPlayers_Quenor. The anchor evaluates the same tracks at the same clock and stores the
// values into plain structs: BM_AnimPlayers_Direct.

#include "foundation/core_signals.h"
#include "foundation/task_system.h"
#include "scene/animation/anim.h"
#include "scene/animation/anim_take.h"
#include "scene/animation/bound_anim.h"
#include "scene/components/light.h"
#include "scene/components/transform.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/scene_types.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t kPlayerFrame = 16666667; // ns
constexpr int64_t kKeyStep = 250000000;     // ns between keys
constexpr int kKeysPerTrack = 5;

// The tracks of one node: its position and its light's intensity.
struct NodeTracks {
	std::shared_ptr<qn::AnimTrackVector3> position = std::make_shared<qn::AnimTrackVector3>();
	std::shared_ptr<qn::AnimTrackFloat> intensity = std::make_shared<qn::AnimTrackFloat>();
};

std::vector<NodeTracks> MakeTracks(int nodes) {
	std::vector<NodeTracks> tracks(static_cast<size_t>(nodes));
	for (int i = 0; i < nodes; ++i) {
		tracks[size_t(i)].position->target = "Transform.Position";
		tracks[size_t(i)].intensity->target = "Light.DiffuseIntensity";
		for (int k = 0; k < kKeysPerTrack; ++k) {
			const float v = float((i + k) % 13);
			tracks[size_t(i)].position->InsertKey(k * kKeyStep, qn::Vector3(v, 0.5f * v, -v));
			tracks[size_t(i)].intensity->InsertKey(k * kKeyStep, 0.1f * v);
		}
	}
	return tracks;
}

qn::CoreSignals &FrameClock() {
	static qn::CoreSignals *signals = [] {
		auto *created = new qn::CoreSignals;
		created->last_frame_duration.store(kPlayerFrame);
		qn::g_core_signals = created;
		return created;
	}();
	return *signals;
}

void BM_AnimPlayers_Quenor(benchmark::State &state) {
	qn_test::InstallProcessSceneTypes();
	FrameClock();
	static qn::task_system inline_tasks;
	qn::g_task_system = &inline_tasks;
	const int nodes = int(state.range(0)) / 2;
	const auto tracks = MakeTracks(nodes);
	const auto scene = qn::NewScene(nullptr);
	auto take = std::make_shared<qn::AnimTake>();
	take->name = "bench";
	take->end = (kKeysPerTrack - 1) * kKeyStep;
	std::vector<std::shared_ptr<qn::Node>> scene_nodes;
	for (int i = 0; i < nodes; ++i) {
		const std::string name = std::to_string(i);
		auto node = std::make_shared<qn::Node>(name);
		node->AddComponent(std::make_shared<qn::Transform>());
		node->AddComponent(std::make_shared<qn::Light>());
		scene->AddNode(node);
		scene_nodes.push_back(node);
		auto anim = std::make_shared<qn::Anim>();
		anim->target = name;
		anim->tracks = {tracks[size_t(i)].position, tracks[size_t(i)].intensity};
		take->anims.push_back(anim);
	}
	scene->GetTakes().push_back(take);
	scene->PlayTake("bench", scene_nodes, qn::AnimLoopRepeat);
	scene->UpdateAndCommitWaitAll(0);
	if (scene->GetAnimPlayers().size() != 1 || scene->GetAnimPlayers()[0]->anims.size() != size_t(nodes))
		state.SkipWithError("the take did not bind");
	for (auto _ : state) {
		scene->UpdateAnimPlayers();
		scene->Commit();
		scene->WaitCommit(true);
	}
	benchmark::DoNotOptimize(scene_nodes.back()->GetTransform()->GetPosition());
	state.SetItemsProcessed(state.iterations() * state.range(0));
	qn::g_task_system = nullptr;
}

void BM_AnimPlayers_Direct(benchmark::State &state) {
	qn_test::InstallProcessSceneTypes();
	const int nodes = int(state.range(0)) / 2;
	const auto tracks = MakeTracks(nodes);
	struct Plain {
		qn::Vector3 position;
		float intensity;
	};
	std::vector<Plain> values(static_cast<size_t>(nodes));
	int64_t clock = 0;
	const int64_t end = (kKeysPerTrack - 1) * kKeyStep;
	for (auto _ : state) {
		clock += (int64_t(256) * kPlayerFrame) >> 8;
		const int64_t t = qn::LoopTime(clock, 0, end);
		for (int i = 0; i < nodes; ++i) {
			tracks[size_t(i)].position->Evaluate(t, &values[size_t(i)].position);
			tracks[size_t(i)].intensity->Evaluate(t, &values[size_t(i)].intensity);
		}
		benchmark::ClobberMemory();
	}
	benchmark::DoNotOptimize(values.back());
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_AnimPlayers_Quenor)->Arg(1000);
BENCHMARK(BM_AnimPlayers_Direct)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
