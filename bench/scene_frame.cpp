// One frame of a scene of 10,000 transformed nodes in a four-level hierarchy (10, 90, 900 and
// 9,000 nodes a level), 1,000 of them moved through their setters before each frame: Update,
// WaitUpdate, Commit and WaitCommit with the task workers started (BM_SceneFrame_Quenor) and with
// every task run inline on the calling thread (BM_SceneFrameInline_Quenor). The anchor is a plain
// loop over an array of the same 10,000 transforms in depth order that moves the same 1,000,
// composes each local matrix, multiplies it by its parent's world matrix and keeps the previous
// world matrix (BM_SceneFrame_PlainLoop). BM_QueuedSetter is the whole life of one deferred
// setter of an adopted transform: pushed, then run and freed by its system's drain.

#include "foundation/log.h"
#include "foundation/matrix4.h"
#include "foundation/task_system.h"
#include "foundation/thread.h"
#include "foundation/vector3.h"
#include "scene/components/transform.h"
#include "scene/components/transform_system.h"
#include "scene/graph/node.h"
#include "scene/graph/scene.h"
#include "tests/support/scene_types.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kNodes = 10000;
constexpr int kMoved = 1000;
constexpr int kLevelSizes[] = {10, 90, 900, 9000};
constexpr int64_t kFrameDuration = 16666667; // ns

// The hierarchy both sides build: node i's parent (-1 for a root), in depth order, so that a
// parent always comes before its children.
std::vector<int32_t> MakeParents() {
	std::vector<int32_t> parents;
	parents.reserve(kNodes);
	int32_t level_start = 0, previous_start = -1, previous_size = 0;
	for (int size : kLevelSizes) {
		for (int j = 0; j < size; ++j)
			parents.push_back(previous_size ? previous_start + j % previous_size : -1);
		previous_start = level_start;
		previous_size = size;
		level_start += size;
	}
	return parents;
}

// The starting values of node i, and where a move puts it in a given frame.
qn::Vector3 StartPosition(int i) { return qn::Vector3(float(i % 17), float(i % 5) * 0.5f, 1.f); }
qn::Vector3 StartRotation(int i) { return qn::Vector3(0.01f * float(i % 7), 0.02f * float(i % 11), 0.f); }
qn::Vector3 MovedPosition(int i, int frame) { return StartPosition(i) + qn::Vector3(0.001f * float(frame % 1000), 0.f, 0.f); }
// The moved nodes are spread over the whole hierarchy: every tenth one.
constexpr int kMoveStride = kNodes / kMoved;

// A task system with workers on every other logical processor (the frame's thread helps), or
// one with none, which runs every task inline on the thread that submits it.
qn::task_system *TaskSystem(bool workers) {
	static qn::task_system *with_workers = [] {
		auto *system = new qn::task_system;
		system->startup(std::max<uint32_t>(2, qn::GetCPUCount()) - 1);
		return system;
	}();
	static qn::task_system *inline_only = new qn::task_system;
	return workers ? with_workers : inline_only;
}

// The anchor: the same transforms as plain records in depth order.
class PlainWorld {
public:
	struct PlainTransform {
		qn::Vector3 position, rotation, scale;
		int32_t parent;
	};

	PlainWorld() : transforms(kNodes), world(kNodes), previous(kNodes) {
		const std::vector<int32_t> parents = MakeParents();
		for (int i = 0; i < kNodes; ++i)
			transforms[size_t(i)] = {StartPosition(i), StartRotation(i), qn::Vector3(1.f, 1.f, 1.f), parents[size_t(i)]};
		Compute();
	}

	void Move(int frame) {
		for (int i = 0; i < kNodes; i += kMoveStride)
			transforms[size_t(i)].position = MovedPosition(i, frame);
	}

	void Compute() {
		for (size_t i = 0; i < transforms.size(); ++i) {
			const PlainTransform &t = transforms[i];
			const qn::Matrix4 local = qn::Matrix4::TransformationMatrix(t.position, t.rotation, t.scale);
			previous[i] = world[i];
			world[i] = t.parent >= 0 ? world[size_t(t.parent)] * local : local;
		}
	}

	std::vector<PlainTransform> transforms;
	std::vector<qn::Matrix4> world, previous;
};

class QuenorWorld {
public:
	QuenorWorld() {
		scene = qn::NewScene(nullptr);
		const std::vector<int32_t> parents = MakeParents();
		nodes.reserve(kNodes);
		transforms.reserve(kNodes);
		for (int i = 0; i < kNodes; ++i) {
			auto node = std::make_shared<qn::Node>("node" + std::to_string(i));
			auto transform = std::make_shared<qn::Transform>();
			transform->SetPosition(StartPosition(i));
			transform->SetRotation(StartRotation(i));
			if (parents[size_t(i)] >= 0)
				transform->SetParent(nodes[size_t(parents[size_t(i)])]);
			node->AddComponent(transform);
			scene->AddNode(node);
			nodes.push_back(std::move(node));
			transforms.push_back(std::move(transform));
		}
		// The first frame lands the nodes; the second computes from a settled hierarchy.
		scene->UpdateAndCommitWaitAll(kFrameDuration);
		scene->UpdateAndCommitWaitAll(kFrameDuration);
	}

	void Move(int frame) {
		for (int i = 0; i < kNodes; i += kMoveStride)
			transforms[size_t(i)]->SetPosition(MovedPosition(i, frame));
	}

	// Whether every node's world matrix is the plain loop's, to rounding: what is measured is
	// the same work.
	bool SameWorldsAs(const PlainWorld &plain) const {
		for (size_t i = 0; i < transforms.size(); ++i) {
			const qn::Matrix4 a = transforms[i]->GetWorld(), &b = plain.world[i];
			for (int r = 0; r < 3; ++r)
				for (int c = 0; c < 4; ++c)
					if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-3f)
						return false;
		}
		return true;
	}

	void Frame() {
		scene->Update(kFrameDuration);
		scene->WaitUpdate(true);
		scene->Commit();
		scene->WaitCommit(true);
	}

	std::shared_ptr<qn::Scene> scene;
	std::vector<std::shared_ptr<qn::Node>> nodes;
	std::vector<std::shared_ptr<qn::Transform>> transforms;
};

void RunQuenorFrames(benchmark::State &state, bool workers) {
	qn_test::InstallProcessSceneTypes();
	qn::task_system *saved = qn::g_task_system;
	qn::g_task_system = TaskSystem(workers);
	{
		QuenorWorld world;
		if (world.SameWorldsAs(PlainWorld())) {
			int frame = 0;
			for (auto _ : state) {
				world.Move(++frame);
				world.Frame();
			}
			benchmark::DoNotOptimize(world.transforms.back()->GetWorld());
			state.SetItemsProcessed(state.iterations() * kNodes);
		} else {
			state.SkipWithError("the scene's world matrices differ from the plain loop's");
		}
	}
	qn::g_task_system = saved;
}

void BM_SceneFrame_Quenor(benchmark::State &state) { RunQuenorFrames(state, true); }
void BM_SceneFrameInline_Quenor(benchmark::State &state) { RunQuenorFrames(state, false); }

void BM_SceneFrame_PlainLoop(benchmark::State &state) {
	PlainWorld world;
	int frame = 0;
	for (auto _ : state) {
		world.Move(++frame);
		world.Compute();
		benchmark::ClobberMemory();
	}
	benchmark::DoNotOptimize(world.world.back());
	state.SetItemsProcessed(state.iterations() * kNodes);
}

// 1,000 setters of adopted transforms pushed, then run by a drain of their system's queue.
void BM_QueuedSetter(benchmark::State &state) {
	qn_test::InstallProcessSceneTypes();
	qn::task_system *saved = qn::g_task_system;
	qn::g_task_system = TaskSystem(false);
	{
		QuenorWorld world;
		const std::shared_ptr<qn::TransformSystem> system = world.scene->GetSystem<qn::TransformSystem>();
		int frame = 0;
		for (auto _ : state) {
			world.Move(++frame);
			system->call_queue.execute();
		}
		state.SetItemsProcessed(state.iterations() * kMoved);
		state.counters["ns_per_setter"] = benchmark::Counter(double(state.iterations()) * kMoved,
			benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}
	qn::g_task_system = saved;
}

} // namespace

BENCHMARK(BM_SceneFrame_Quenor)->Arg(kNodes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SceneFrameInline_Quenor)->Arg(kNodes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SceneFrame_PlainLoop)->Arg(kNodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueuedSetter)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
